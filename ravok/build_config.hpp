#pragma once
// Values fixed when the program is built: whether each distribution profile
// offers the `script` command, and the program's version.

#include <string_view>

namespace ravok {

inline constexpr bool DEVELOPER_ENABLE_SCRIPT = false;
inline constexpr bool INSTALLER_ENABLE_SCRIPT = false;
inline constexpr bool PKGINDEX_ENABLE_SCRIPT = false;

/// The program's version, from the project version of the build.
inline constexpr std::string_view VERSION = RAVOK_VERSION;

}  // namespace ravok
