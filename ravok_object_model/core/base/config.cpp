#include "ravok_object_model/core/base/config.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::int64_t parse_int(const std::string& raw) {
  std::string text = strip(raw);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  if (!all_digits) {
    throw ValueError("invalid literal for int() with base 10: " + py_repr(raw));
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  (void)end;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (ec != std::errc() || magnitude > limit) {
    throw ValueError("integer out of range: " + py_repr(raw));
  }
  if (negative) return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

struct SettingsSlot {
  std::mutex mutex;
  std::shared_ptr<Settings> instance;
};

SettingsSlot& slot() {
  static SettingsSlot s;
  return s;
}

}  // namespace

namespace detail {

bool env_bool(const char* name, bool fallback) {
  std::optional<std::string> raw = env(name);
  if (!raw) return fallback;
  std::string value = to_lower(strip(*raw));
  return !(value.empty() || value == "0" || value == "false" || value == "no" || value == "off");
}

}  // namespace detail

Settings Settings::from_env() {
  SettingsValues values;
  if (auto width = env("RAVOK_PAGE_WIDTH")) values.default_page_width = parse_int(*width);
  if (auto height = env("RAVOK_PAGE_HEIGHT")) values.default_page_height = parse_int(*height);
  if (auto theme = env("RAVOK_THEME")) values.default_theme = *theme;
  if (auto option = env("RAVOK_DISPLAY_OPTION")) values.default_display_option = *option;
  values.desktop_auto_refresh = detail::env_bool("RAVOK_DESKTOP_AUTO_REFRESH", false);
  return Settings(std::move(values));
}

fs::path Settings::base_dir() const {
  if (base_dir_override_) {
    struct stat st {};
    if (::stat(base_dir_override_->c_str(), &st) == 0) return *base_dir_override_;
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) raise_os_error(ec.value(), ".");
  return cwd;
}

void Settings::set_base_dir_override(std::optional<fs::path> path) {
  base_dir_override_ = std::move(path);
}

std::pair<bool, std::optional<std::string>> Settings::validate() const {
  if (default_page_width <= 0) {
    return {false, "Invalid page width: " + std::to_string(default_page_width)};
  }
  if (default_page_height <= 0) {
    return {false, "Invalid page height: " + std::to_string(default_page_height)};
  }
  return {true, std::nullopt};
}

std::shared_ptr<Settings> get_settings() {
  SettingsSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.instance) s.instance = std::make_shared<Settings>(Settings::from_env());
  return s.instance;
}

std::string generate_id() { return random_hex(8); }

void reset_settings() {
  SettingsSlot& s = slot();
  std::lock_guard lock(s.mutex);
  s.instance.reset();
}

}  // namespace ravok_object_model::core
