#pragma once
// Running the Fabric command-line tool `fab` as a child process, the
// availability and sign-in check of both transports, and the readers of the
// tool's output that the operations share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_failures.hpp"

namespace ravok_object_model::integrations {

/// Runs `fab` (looked up on PATH at every call) with `args`, no shell, with
/// PYTHONIOENCODING=utf-8 added for the child alone. Both streams come back
/// decoded (invalid UTF-8 as U+FFFD) with "\r\n" and "\r" read as "\n". A
/// non-zero exit status is returned unless `check` is set, which raises
/// FabricServiceError with the run's detail. Raises FabricTransportError when
/// the tool is missing or cannot be started, and FabricTimeoutError after
/// `timeout_seconds` (the child is killed first).
FabRun run_fab(const std::vector<std::string>& args, int timeout_seconds = 30, bool check = false);

/// Returns when the transport of `kind` (the selected one when absent) is
/// available and signed in. REST asks the process-wide token provider for a
/// Fabric token and sends nothing to the service; `fab` runs "auth status".
void ensure_fabric_available(std::optional<FabricTransportKind> kind = std::nullopt);

/// The tool's answer to an existence check about `subject`.
bool _parse_exists(const FabRun& result, std::string_view subject);

/// The GUID that the tool printed, as printed (surrounding quotes removed).
std::string _parse_fab_id(const FabRun& result, std::string_view subject);

/// The JSON the tool printed, where a notice may follow (or precede) it.
Json _decode_fab_json(std::string_view raw, std::string_view operation);

/// Whether `value` is a GUID: 32 hexadecimal digits, bare or in the 8-4-4-4-12
/// hyphenated form, optionally in braces and after "urn:uuid:".
bool is_guid_text(std::string_view value);

}  // namespace ravok_object_model::integrations
