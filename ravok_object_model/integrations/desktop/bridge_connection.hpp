#pragma once
// One bridge request per pipe connection, a call bounded in time on a worker
// thread, and a call retried while Desktop says it is busy.
//
// The pipes themselves come from a `PipeSystem`. The bridge exists only
// where Power BI Desktop runs (Windows); the built-in system of this build
// lists no pipes and refuses to connect, so every entry point ends with the
// "only available on Windows" fault. Tests install a scripted Desktop.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/desktop/bridge_protocol.hpp"

namespace ravok_object_model::integrations::desktop {

/// True in builds for the platform that hosts Power BI Desktop.
#ifdef _WIN32
inline constexpr bool IS_WINDOWS = true;
#else
inline constexpr bool IS_WINDOWS = false;
#endif

/// One open pipe, used synchronously by one thread.
class PipeHandle {
public:
  virtual ~PipeHandle() = default;
  /// Writes the whole frame; false on failure.
  virtual bool write(std::string_view bytes) = 0;
  /// Up to `max_bytes`; an empty text means the peer will send nothing more,
  /// nothing means the read failed.
  virtual std::optional<std::string> read(std::size_t max_bytes) = 0;
};

/// The platform's pipe namespace.
class PipeSystem {
public:
  virtual ~PipeSystem() = default;
  /// Whether bridge pipes can exist on this platform at all.
  virtual bool available() const = 0;
  /// The names in the pipe namespace, without the namespace. Throws
  /// core::OSError when the listing fails.
  virtual std::vector<std::string> list_pipe_names() const = 0;
  /// The opened pipe, or nothing when it does not exist or cannot be opened.
  virtual std::unique_ptr<PipeHandle> open(const std::string& path) = 0;
};

/// The process's pipe system; the built-in one unless a test installed another.
std::shared_ptr<PipeSystem> pipe_system();
/// Installs `system` for the process; nothing (null) restores the built-in one.
void set_pipe_system(std::shared_ptr<PipeSystem> system);

/// The pipe path of a Desktop process.
std::string pipe_path(std::int64_t pid);

/// Process ids whose bridge pipe exists now, in listing order. Never throws.
std::vector<std::int64_t> discover_pids();

/// A synchronous bridge client for one Desktop process. Scoped: `open` on
/// entry, the destructor closes.
class PipeConnection {
public:
  /// Throws DesktopBridgeError "Desktop bridge is only available on Windows."
  /// where no bridge can exist.
  explicit PipeConnection(std::int64_t pid);
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  PipeConnection& open();
  void close() noexcept;
  bool is_open() const noexcept { return handle_ != nullptr; }
  const std::string& path() const noexcept { return path_; }
  std::int64_t next_id() const noexcept { return next_id_; }

  /// The `result` of the matching response (null when missing). Throws
  /// DesktopBridgeError, BridgeFrameError / core::JSONDecodeError, and
  /// core::RuntimeError when the connection is not open.
  Json request(std::string_view method, const std::optional<Json>& params = std::nullopt);

private:
  std::shared_ptr<PipeSystem> system_;
  std::string path_;
  std::unique_ptr<PipeHandle> handle_;
  std::int64_t next_id_ = 0;
};

/// `func`'s value, or nothing when `timeout_seconds` passed first. An error
/// from `func` within the time-out is raised again here. A late worker is
/// abandoned, not cancelled: it runs on until its call ends and its value is
/// dropped. The worker owns everything it touches.
template <class Func>
auto run_with_timeout(Func func, double timeout_seconds) -> std::optional<decltype(func())> {
  using Result = decltype(func());
  std::promise<Result> promise;
  std::future<Result> future = promise.get_future();
  std::thread([func = std::move(func), promise = std::move(promise)]() mutable {
    try {
      promise.set_value(func());
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  }).detach();
  const auto wait = std::chrono::duration<double>(timeout_seconds < 0 ? 0.0 : timeout_seconds);
  if (future.wait_for(wait) != std::future_status::ready) return std::nullopt;
  return future.get();
}

/// One request on a new connection per attempt, retried while the bridge
/// answers with a retryable error and the next wait ends by the deadline.
Json request_with_retry(std::int64_t pid, std::string_view method, const std::optional<Json>& args,
                        double budget_seconds);

}  // namespace ravok_object_model::integrations::desktop
