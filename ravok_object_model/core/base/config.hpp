#pragma once
// Process-wide settings of the object model: defaults for new reports and
// pages, the Desktop auto-refresh switch and the base directory against which
// report paths are resolved. Also the default name of a new page.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ravok_object_model::core {

inline constexpr std::int64_t DEFAULT_PAGE_WIDTH = 1280;
inline constexpr std::int64_t DEFAULT_PAGE_HEIGHT = 720;
inline constexpr std::string_view DEFAULT_THEME = "meridane";
inline constexpr std::string_view DEFAULT_DISPLAY_OPTION = "FitToPage";

/// The plain values of the settings, for construction by field name.
struct SettingsValues {
  std::int64_t default_page_width = DEFAULT_PAGE_WIDTH;
  std::int64_t default_page_height = DEFAULT_PAGE_HEIGHT;
  std::string default_theme{DEFAULT_THEME};
  /// A `DisplayOption` value; not checked here.
  std::string default_display_option{DEFAULT_DISPLAY_OPTION};
  bool desktop_auto_refresh = false;
};

/// A plain mutable record; nothing is validated at construction. Fields and
/// the override are read and changed without a lock.
class Settings : public SettingsValues {
public:
  Settings() = default;
  explicit Settings(SettingsValues values) : SettingsValues(std::move(values)) {}

  /// Built from RAVOK_PAGE_WIDTH, RAVOK_PAGE_HEIGHT, RAVOK_THEME,
  /// RAVOK_DISPLAY_OPTION and RAVOK_DESKTOP_AUTO_REFRESH. A width or height
  /// that is not a whole base-10 integer raises ValueError naming the text.
  static Settings from_env();

  /// The override when something exists there now (as stored, relative or
  /// not), else the absolute working directory.
  std::filesystem::path base_dir() const;

  /// Stores `path` unchecked; nullopt clears the override.
  void set_base_dir_override(std::optional<std::filesystem::path> path);

  /// (false, "Invalid page width: N") or (false, "Invalid page height: N")
  /// for a value <= 0, the width checked first; else (true, nullopt).
  std::pair<bool, std::optional<std::string>> validate() const;

private:
  std::optional<std::filesystem::path> base_dir_override_;
};

/// The process-wide settings, created from the environment on first use under
/// a lock. Every caller shares the one object.
std::shared_ptr<Settings> get_settings();

/// Forgets the process-wide settings; the next get_settings reads the
/// environment again. Holders of the old object keep it.
void reset_settings();

/// A 16-character lower-case hex name for a new page whose caller gave none
/// (8 bytes from the secure random source).
std::string generate_id();

namespace detail {
/// The boolean rule of the settings: unset gives `fallback`; otherwise the
/// trimmed, lower-cased value is false for "0", "false", "no", "off" and the
/// empty text, true for anything else.
bool env_bool(const char* name, bool fallback);
}  // namespace detail

}  // namespace ravok_object_model::core
