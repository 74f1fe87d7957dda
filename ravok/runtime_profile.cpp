#include "ravok/runtime_profile.hpp"

#include <cstdlib>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok {

namespace text = ravok_object_model::core;

std::string normalize_runtime_profile(std::optional<std::string_view> profile) {
  std::string value = text::to_lower(text::strip(profile.value_or(std::string_view{})));
  if (value.empty()) return std::string(PROFILE_DEVELOPER);
  if (value == PROFILE_INSTALLER || value == PROFILE_STANDALONE_ALIAS) return std::string(PROFILE_INSTALLER);
  return value;
}

std::string get_runtime_profile() {
  const char* value = std::getenv(std::string(PROFILE_ENV).c_str());
  return normalize_runtime_profile(value ? std::string_view(value) : PROFILE_DEVELOPER);
}

void activate_runtime_profile(std::string_view profile) {
  ::setenv(std::string(PROFILE_ENV).c_str(), normalize_runtime_profile(profile).c_str(), 1);
}

bool is_installer_profile() { return get_runtime_profile() == PROFILE_INSTALLER; }
bool is_pkgindex_profile() { return get_runtime_profile() == PROFILE_PKGINDEX; }
bool is_standalone_profile() { return is_installer_profile(); }

void activate_installer_profile() { activate_runtime_profile(PROFILE_INSTALLER); }
void activate_pkgindex_profile() { activate_runtime_profile(PROFILE_PKGINDEX); }

}  // namespace ravok
