#pragma once
// What crosses a Desktop bridge pipe: Content-Length frames, the JSON-RPC
// request with the client envelope around its arguments, and the bridge's
// error object turned into `DesktopBridgeError`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::integrations::desktop {

inline constexpr std::string_view PIPE_NAMESPACE = R"(\\.\pipe)";
inline constexpr std::string_view PIPE_PREFIX = "pbi-desktop-bridge-";
inline constexpr std::string_view CLIENT_NAME = "ravok-cli";

inline constexpr std::string_view METHOD_MANIFEST = "bridge.manifest";
inline constexpr std::string_view METHOD_STATE = "application.state.get/v1";
inline constexpr std::string_view METHOD_RELOAD = "file.reload/v1";
inline constexpr std::string_view METHOD_SNAPSHOT = "report.snapshot.capture/v1";

inline constexpr std::string_view PREVIEW_FEATURE_HINT =
    "Power BI Desktop's local API is not reachable. In Desktop, enable File > Options and settings > Options > "
    "Preview features > 'Enable external tool access to Power BI Desktop through secure local APIs', then restart "
    "Desktop with the report open.";
inline constexpr std::string_view BRIDGE_CONNECTION_FAULT_CODE = "BRIDGE_CONNECTION_FAULT";
inline constexpr std::string_view BRIDGE_CONNECTION_FAULT_HINT =
    "Power BI Desktop created its bridge pipe but closed it before answering JSON-RPC. If this started after "
    "upgrading to Power BI Desktop August 2026 (2.157.879.0), repair the Desktop installation from Windows Settings "
    "> Apps > Installed apps > Power BI Desktop > Modify > Repair (or uninstall and reinstall), then restart "
    "Desktop. That upgrade can remove PolyType.dll and Nerdbank.MessagePack.dll, which its StreamJsonRpc server "
    "requires; changing the client framing cannot restore those server files.";
inline constexpr std::string_view BRIDGE_UNREACHABLE_CODE = "BRIDGE_UNREACHABLE";
inline constexpr std::string_view BRIDGE_UNREACHABLE_HINT =
    "Power BI Desktop created its bridge pipe, but ravok could not read its state. Restart Desktop and retry.";

/// Largest body a frame may announce. A screenshot answer carries a whole
/// image as text, so the bound is generous; it exists so that a garbled or
/// hostile header cannot make the client gather memory without end.
inline constexpr std::int64_t MAX_FRAME_BYTES = std::int64_t{256} * 1024 * 1024;

/// The one failure of the bridge client; callers tell faults apart by `reason`.
class DesktopBridgeError : public core::RuntimeError {
public:
  explicit DesktopBridgeError(std::string message, std::optional<Json> code = std::nullopt,
                              std::optional<Json> reason = std::nullopt, bool retryable = false,
                              std::optional<std::int64_t> retry_after_ms = std::nullopt);
  const char* type_name() const noexcept override { return "DesktopBridgeError"; }

  /// The JSON-RPC error code as the bridge sent it.
  const std::optional<Json>& code() const noexcept { return code_; }
  /// The bridge's reason as sent (text in practice), or one of the `_CODE` constants.
  const std::optional<Json>& reason() const noexcept { return reason_; }
  /// The reason when it is text.
  std::optional<std::string> reason_text() const;
  bool retryable() const noexcept { return retryable_; }
  const std::optional<std::int64_t>& retry_after_ms() const noexcept { return retry_after_ms_; }

private:
  std::optional<Json> code_;
  std::optional<Json> reason_;
  bool retryable_;
  std::optional<std::int64_t> retry_after_ms_;
};

/// A frame that cannot be decoded: bad or oversized Content-Length, a body
/// that is not UTF-8 JSON, a message of the wrong kind.
RAVOK_DECLARE_EXCEPTION(BridgeFrameError, core::ValueError);

/// The client envelope: client name, a fresh activity id, and the arguments
/// (an empty object when `args` is absent or empty).
Json wrap_params(const std::optional<Json>& args = std::nullopt);

/// A version-4 UUID in canonical lower-case text form.
std::string new_activity_id();

/// The whole request frame: header and pure-ASCII JSON body. `params` is sent
/// as given; absent or empty params are sent as an empty object.
std::string encode_message(std::string_view method, std::int64_t request_id,
                           const std::optional<Json>& params = std::nullopt);

/// The first complete frame's message and the bytes after it, or nothing and
/// the buffer unchanged while the frame is incomplete. Throws
/// BridgeFrameError (or core::JSONDecodeError for a body that is not JSON).
std::pair<std::optional<Json>, std::string> decode_message(std::string_view buffer);

/// The error that a response's `error` member describes; never throws on its shape.
DesktopBridgeError parse_bridge_error(std::string_view method, const Json& error_obj);

/// A failed pipe step ("WriteFile failed", "ReadFile failed", "Bridge closed the pipe").
DesktopBridgeError pipe_transport_error(std::string_view method, std::string_view operation);

}  // namespace ravok_object_model::integrations::desktop
