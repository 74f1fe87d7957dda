#include "ravok/features.hpp"

#include "ravok/build_config.hpp"
#include "ravok/runtime_profile.hpp"

namespace ravok {

bool _profile_flag(bool installer_value, bool pkgindex_value, bool developer_value) {
  if (is_installer_profile()) return installer_value;
  if (is_pkgindex_profile()) return pkgindex_value;
  return developer_value;
}

// The flag is settled while the program's statics are initialised, which is
// before the entry point activates its profile. That is only right while every
// profile agrees; profiles that differ need a flag read on first use instead.
static_assert(DEVELOPER_ENABLE_SCRIPT == INSTALLER_ENABLE_SCRIPT &&
                  INSTALLER_ENABLE_SCRIPT == PKGINDEX_ENABLE_SCRIPT,
              "ENABLE_SCRIPT is fixed before the entry point activates the runtime profile");

const bool ENABLE_SCRIPT =
    _profile_flag(INSTALLER_ENABLE_SCRIPT, PKGINDEX_ENABLE_SCRIPT, DEVELOPER_ENABLE_SCRIPT);

}  // namespace ravok
