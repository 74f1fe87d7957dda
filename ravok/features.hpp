#pragma once
// Build feature flags, fixed when the program starts.

namespace ravok {

/// Whether the `script` command is offered. Off in every build profile.
extern const bool ENABLE_SCRIPT;

}  // namespace ravok
