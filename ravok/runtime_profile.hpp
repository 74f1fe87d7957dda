#pragma once
// The distribution profile of the running process. It lives only in the
// environment variable RAVOK_RUNTIME_PROFILE, so child processes and the fast
// completion path see the same value without any shared state.

#include <optional>
#include <string>
#include <string_view>

namespace ravok {

inline constexpr std::string_view PROFILE_ENV = "RAVOK_RUNTIME_PROFILE";
inline constexpr std::string_view PROFILE_DEVELOPER = "developer";
inline constexpr std::string_view PROFILE_INSTALLER = "installer";
inline constexpr std::string_view PROFILE_PKGINDEX = "pkgindex";
/// Another name of "installer"; never returned and never stored.
inline constexpr std::string_view PROFILE_STANDALONE_ALIAS = "standalone";

/// The canonical profile: trimmed and lower-cased; empty gives "developer",
/// "standalone" gives "installer"; any other text is returned as it now is.
std::string normalize_runtime_profile(std::optional<std::string_view> profile);

/// The normalised value of RAVOK_RUNTIME_PROFILE ("developer" when unset),
/// read from the environment on every call.
std::string get_runtime_profile();

/// Stores the normalised `profile` in RAVOK_RUNTIME_PROFILE.
void activate_runtime_profile(std::string_view profile);

bool is_installer_profile();
bool is_pkgindex_profile();
/// The installer profile, under the name the help text and welcome screen ask.
bool is_standalone_profile();

void activate_installer_profile();
void activate_pkgindex_profile();

}  // namespace ravok
