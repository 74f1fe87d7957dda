#pragma once
// Where the program keeps per-user data (configuration, rules, sign-in cache,
// templates, backups, caches, runtime files), and the one-time move of data
// from the legacy folders ~/.config/ravok and ~/.ravok.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/errors.hpp"

namespace ravok_object_model::core {

/// The last component of every per-user root.
inline constexpr std::string_view APP_NAME = "ravok-tools";

/// An application path or an explicit override is invalid.
class AppPathError : public RavokError {
public:
  using RavokError::RavokError;
  const char* type_name() const noexcept override { return "AppPathError"; }
};

/// Legacy data cannot be migrated safely.
class AppPathMigrationError : public AppPathError {
public:
  using AppPathError::AppPathError;
  const char* type_name() const noexcept override { return "AppPathMigrationError"; }
};

/// The per-user paths, as built (not resolved, not created). On Linux the
/// roots are $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_CACHE_HOME (defaults
/// ~/.config, ~/.local/share, ~/.cache) followed by APP_NAME, and the runtime
/// root $XDG_RUNTIME_DIR/APP_NAME, or "runtime" in the cache root without one.
struct AppPaths {
  std::filesystem::path config_dir;
  std::filesystem::path config_file;
  std::filesystem::path user_rules_file;
  std::filesystem::path data_dir;
  std::filesystem::path auth_dir;
  std::filesystem::path templates_dir;
  std::filesystem::path backups_dir;
  std::filesystem::path cache_dir;
  std::filesystem::path pbix_cache_dir;
  std::filesystem::path models_cache_dir;
  std::filesystem::path schemas_cache_dir;
  std::filesystem::path completion_cache_dir;
  std::filesystem::path completion_metadata_file;
  std::filesystem::path update_check_file;
  std::filesystem::path auth_status_file;
  std::filesystem::path runtime_dir;

  bool operator==(const AppPaths&) const = default;
};

/// Variable name to value, in place of the process environment.
using Environ = std::map<std::string, std::string, std::less<>>;

/// Resolves the paths of the current user, creating nothing. `environ` only
/// feeds the overrides RAVOK_CONFIG (the configuration file) and
/// RAVOK_AUTH_DIR (the sign-in folder); blank values count as unset, and a
/// value that is not absolute after "~" expansion raises AppPathError
/// "<NAME> must be an absolute path: '<value>'".
AppPaths get_app_paths(const std::optional<Environ>& environ = std::nullopt);

/// Moves the token cache's protected-store secret after its file moved.
using TokenCacheMigrator =
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& destination)>;

/// The sign-in module's own token-cache step, used when the options name
/// none. Declared here and defined by the sign-in module, which sits above
/// the foundations and so cannot be included from them.
void migrate_path_bound_token_cache(const std::filesystem::path& source, const std::filesystem::path& destination);

struct MigrateLegacyOptions {
  /// Replaces get_app_paths(environ).
  std::optional<AppPaths> paths;
  /// Replaces the user's home folder as the parent of the legacy folders.
  std::optional<std::filesystem::path> legacy_home;
  /// Replaces the process environment.
  std::optional<Environ> environ;
  /// Replaces the sign-in module's token-cache step (for tests).
  TokenCacheMigrator migrate_token_cache;
};

/// Moves durable legacy data (config, BPA rules, backups, templates, the
/// sign-in cache) into the new layout and returns the destinations moved, in
/// order. Legacy data whose destination already exists is left in place with
/// a warning. A failing move puts every completed move back and raises
/// AppPathMigrationError "Failed to migrate <label>: <error>." followed by
/// " All moved files were restored." or " Rollback also failed for ...".
std::vector<std::filesystem::path> migrate_legacy_app_paths(const MigrateLegacyOptions& options = {});

/// Creates `dir` and its missing ancestors with mode 0700: per-user folders
/// hold report content and sign-in data.
void create_private_directories(const std::filesystem::path& dir);

/// The user's home folder: $HOME, else the password database entry.
std::filesystem::path user_home_dir();

}  // namespace ravok_object_model::core
