#include "ravok_object_model/core/files/backups.hpp"

#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

std::filesystem::path backups_dir() { return get_app_paths().backups_dir; }

std::string slugify_report_name(std::string_view name) {
  const std::string lowered = to_lower(name);
  constexpr std::string_view kSuffix = ".report";
  std::string without;
  for (std::size_t pos = 0; pos < lowered.size();) {
    if (lowered.compare(pos, kSuffix.size(), kSuffix) == 0) {
      pos += kSuffix.size();
    } else {
      without += lowered[pos++];
    }
  }
  // Works on bytes: every byte of a multi-byte character is outside a-z and
  // 0-9, so a run of them collapses exactly as the characters would.
  std::string slug;
  bool in_run = false;
  for (char c : without) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (in_run && !slug.empty()) slug += '-';
      in_run = false;
      slug += c;
    } else {
      in_run = true;
    }
  }
  return slug;
}

}  // namespace ravok_object_model::core
