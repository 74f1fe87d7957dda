#pragma once
// Build feature flags, fixed when the program starts.

namespace ravok {

/// The value for the active runtime profile: `installer_value` in the
/// installer profile, `pkgindex_value` in the package-index profile, and
/// `developer_value` otherwise (unrecognised profiles included). Reads the
/// profile on every call.
bool _profile_flag(bool installer_value, bool pkgindex_value, bool developer_value);

/// Whether the `script` command, and the hints and help that point to it,
/// are offered.
extern const bool ENABLE_SCRIPT;

/// Whether the `connect` command and the `profile` group exist.
inline constexpr bool ENABLE_CONNECT = true;

}  // namespace ravok
