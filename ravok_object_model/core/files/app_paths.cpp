#include "ravok_object_model/core/files/app_paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"

extern char** environ;

namespace ravok_object_model::core {

namespace fs = std::filesystem;

namespace {

struct MigrationAction {
  fs::path source;
  fs::path destination;
  std::string label;
};

Environ process_environ() {
  Environ out;
  for (char** entry = ::environ; entry && *entry; ++entry) {
    std::string_view item(*entry);
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    out.emplace(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
  }
  return out;
}

std::string trimmed_env(const Environ& env, std::string_view name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : strip(it->second);
}

// Relative XDG values are invalid by the XDG rules and are ignored.
fs::path xdg_root(const char* variable, const fs::path& fallback) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return fs::path(value);
  return fallback;
}

fs::path expand_user(const std::string& value) {
  if (value.empty() || value[0] != '~') return fs::path(value);
  std::size_t slash = value.find('/');
  std::string user = value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? std::string() : value.substr(slash);
  fs::path home;
  if (user.empty()) {
    home = user_home_dir();
  } else {
    struct passwd* pw = ::getpwnam(user.c_str());
    // An unknown user stays unexpanded, and so is refused as relative.
    if (!pw || !pw->pw_dir) return fs::path(value);
    home = pw->pw_dir;
  }
  std::string joined = home.string();
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return fs::path(joined + rest);
}

fs::path override_path(std::string_view name, const std::string& value) {
  fs::path expanded = expand_user(value);
  if (expanded.is_absolute()) return expanded;
  throw AppPathError(std::string(name) + " must be an absolute path: " + py_repr(value));
}

std::vector<MigrationAction> legacy_actions(const AppPaths& paths, const fs::path& home, const Environ& env) {
  const fs::path legacy_config = home / ".config" / "ravok";
  const fs::path legacy_data = home / ".ravok";
  std::vector<MigrationAction> rows{
      {legacy_config / "bpa-rules.json", paths.user_rules_file, "BPA rules"},
      {legacy_config / "backups", paths.backups_dir, "backups"},
      {legacy_data / "templates", paths.templates_dir, "templates"},
  };
  if (trimmed_env(env, "RAVOK_CONFIG").empty()) {
    rows.insert(rows.begin(), {legacy_config / "config.json", paths.config_file, "config"});
  }
  if (trimmed_env(env, "RAVOK_AUTH_DIR").empty()) {
    rows.push_back({legacy_config / "cache.bin", paths.auth_dir / "cache.bin", "auth cache"});
    rows.push_back({legacy_config / "keychain-acl", paths.auth_dir / "keychain-acl", "keychain metadata"});
  }
  return rows;
}

// A link at the end counts as present, dangling or not; any failure other
// than "not found" is refused rather than taken for absence.
bool path_exists_for_migration(const fs::path& path, std::string_view role) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  int err = errno;
  if (err == ENOENT) return false;
  AppPathMigrationError error("Cannot inspect migration " + std::string(role) + " " + path.string() +
                              ": " + os_error_message(err, path));
  try {
    raise_os_error(err, path);
  } catch (...) {
    error.set_cause(std::current_exception());
  }
  throw error;
}

void copy_preserving(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(source, ec);
  if (ec) raise_os_error(ec.value(), source);
  if (fs::is_symlink(status)) {
    fs::path target = fs::read_symlink(source, ec);
    if (!ec) fs::create_symlink(target, destination, ec);
    if (ec) raise_os_error(ec.value(), source, destination);
    return;
  }
  if (fs::is_directory(status)) {
    if (::mkdir(destination.c_str(), 0700) != 0) raise_os_error(errno, destination);
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
      copy_preserving(it->path(), destination / it->path().filename());
    }
    if (ec) raise_os_error(ec.value(), source);
  } else {
    fs::copy_file(source, destination, fs::copy_options::none, ec);
    if (ec) raise_os_error(ec.value(), source, destination);
  }
  fs::permissions(destination, status.permissions(), ec);
  fs::file_time_type mtime = fs::last_write_time(source, ec);
  if (!ec) fs::last_write_time(destination, mtime, ec);
}

// A rename where possible; across file systems a copy (links kept as links,
// timestamps kept) and then the source removed.
void move_path(const fs::path& source, const fs::path& destination) {
  if (::rename(source.c_str(), destination.c_str()) == 0) return;
  try {
    copy_preserving(source, destination);
  } catch (...) {
    // A half-made copy would stand as colliding data at every later start.
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    throw;
  }
  std::error_code ec;
  fs::remove_all(source, ec);
  if (ec) raise_os_error(ec.value(), source);
}

}  // namespace

fs::path user_home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
  return fs::path("/");
}

void create_private_directories(const fs::path& dir) { make_directories(dir, 0700); }

AppPaths get_app_paths(const std::optional<Environ>& environ) {
  const Environ env = environ ? *environ : process_environ();
  const fs::path home = user_home_dir();
  const fs::path config_root = xdg_root("XDG_CONFIG_HOME", home / ".config") / APP_NAME;
  const fs::path data_root = xdg_root("XDG_DATA_HOME", home / ".local" / "share") / APP_NAME;
  const fs::path cache_root = xdg_root("XDG_CACHE_HOME", home / ".cache") / APP_NAME;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Never a fixed name in a shared temporary folder: without a per-user
  // runtime folder the runtime files live in the private cache root.
  const fs::path runtime_root =
      runtime && *runtime == '/' ? fs::path(runtime) / APP_NAME : cache_root / "runtime";

  std::string config_override = trimmed_env(env, "RAVOK_CONFIG");
  fs::path config_file = config_override.empty() ? config_root / "config.json"
                                                 : override_path("RAVOK_CONFIG", config_override);
  std::string auth_override = trimmed_env(env, "RAVOK_AUTH_DIR");
  fs::path auth_dir = auth_override.empty() ? data_root / "auth"
                                            : override_path("RAVOK_AUTH_DIR", auth_override);

  AppPaths paths;
  paths.config_dir = config_root;
  paths.config_file = config_file;
  paths.user_rules_file = config_root / "bpa-rules.json";
  paths.data_dir = data_root;
  paths.auth_dir = auth_dir;
  paths.templates_dir = data_root / "templates";
  paths.backups_dir = data_root / "backups";
  paths.cache_dir = cache_root;
  paths.pbix_cache_dir = cache_root / "pbix";
  paths.models_cache_dir = cache_root / "models";
  paths.schemas_cache_dir = cache_root / "schemas";
  paths.completion_cache_dir = cache_root / "completion";
  paths.completion_metadata_file = paths.completion_cache_dir / "commands.json";
  paths.update_check_file = cache_root / "update-check.json";
  paths.auth_status_file = cache_root / "fabric-auth-status.json";
  paths.runtime_dir = runtime_root;
  return paths;
}

std::vector<fs::path> migrate_legacy_app_paths(const MigrateLegacyOptions& options) {
  const Environ env = options.environ ? *options.environ : process_environ();
  const AppPaths paths = options.paths ? *options.paths : get_app_paths(env);
  const fs::path home = options.legacy_home ? *options.legacy_home : user_home_dir();

  std::vector<MigrationAction> kept;
  for (MigrationAction& row : legacy_actions(paths, home, env)) {
    if (path_exists_for_migration(row.source, "source")) kept.push_back(std::move(row));
  }

  // Data on both sides is never merged or overwritten. Blocking every start on
  // it would lock the user out of the program, so the pair stays as it is,
  // the user is told, and the rest moves.
  std::vector<std::string> collisions;
  std::vector<MigrationAction> movable;
  for (MigrationAction& row : kept) {
    if (path_exists_for_migration(row.destination, "destination")) {
      collisions.push_back(row.label + ": " + row.source.string() + " -> " + row.destination.string());
    } else {
      movable.push_back(std::move(row));
    }
  }
  if (!collisions.empty()) {
    warn(UserWarning,
         "Cannot migrate legacy ravok data because destination data already exists: " +
             join(collisions, ", ") +
             ". The legacy data was left in place; remove one side of each pair to finish the move.");
  }

  std::vector<const MigrationAction*> completed;
  std::string current_label = "application data";
  try {
    for (const MigrationAction& row : movable) {
      current_label = row.label;
      create_private_directories(row.destination.parent_path());
      move_path(row.source, row.destination);
      completed.push_back(&row);
    }
    for (const MigrationAction& row : movable) {
      if (row.label != "auth cache") continue;
      current_label = row.label;
      if (options.migrate_token_cache) options.migrate_token_cache(row.source, row.destination);
      else migrate_path_bound_token_cache(row.source, row.destination);
      break;
    }
  } catch (const std::exception&) {
    std::exception_ptr failure = std::current_exception();
    std::vector<std::string> rollback_failures;
    for (auto it = completed.rbegin(); it != completed.rend(); ++it) {
      const MigrationAction& row = **it;
      try {
        create_private_directories(row.source.parent_path());
        move_path(row.destination, row.source);
      } catch (const OSError& e) {
        rollback_failures.push_back(row.label + ": " + e.message());
      }
    }
    std::string tail = rollback_failures.empty()
                           ? " All moved files were restored."
                           : " Rollback also failed for " + join(rollback_failures, ", ") + ".";
    AppPathMigrationError error("Failed to migrate " + current_label + ": " + exception_text(failure) +
                                "." + tail);
    error.set_cause(failure);
    throw error;
  }

  std::vector<fs::path> destinations;
  for (const MigrationAction* row : completed) destinations.push_back(row->destination);
  return destinations;
}

}  // namespace ravok_object_model::core
