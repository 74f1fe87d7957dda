#pragma once
// Turning failures of the two service roads into the FabricError family: a
// REST failure, or a `fab` run that ended with a non-zero exit status. Text
// that comes from outside the program is redacted before it reaches a message.

#include <memory>
#include <string>
#include <string_view>

#include "ravok_object_model/core/files/process.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

namespace ravok_object_model::integrations {

/// A finished `fab` run: exit status and both decoded output streams.
using FabRun = core::ProcessResult;

/// The family failure that stands for a REST failure. Never raises; the
/// caller raises it (`raise()`), with the REST failure as its cause.
std::shared_ptr<FabricError> _map_rest_error(const fabric_rest::FabricRestError& exc);

/// `detail` with bearer tokens, JWT-shaped tokens and the values of
/// credential keys (access, refresh and id tokens, client secrets and
/// assertions, passwords) replaced by "[REDACTED]".
std::string _redact_external_detail(std::string_view detail);

/// The redacted diagnostic of a run: its trimmed standard error, else its
/// trimmed standard output, else "Unknown error"; at most 500 characters.
std::string _fab_detail(const FabRun& result);

/// The family failure for a run whose exit status is not 0; its message is
/// "<operation> failed: <detail>". Never raises.
std::shared_ptr<FabricError> _map_fab_failure(const FabRun& result, std::string_view operation);

/// Raises `_map_rest_error(exc)` with `exc` as its cause. Call it inside the
/// handler that caught `exc`.
[[noreturn]] void raise_mapped_rest_error(const fabric_rest::FabricRestError& exc);

}  // namespace ravok_object_model::integrations
