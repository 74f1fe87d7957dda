#pragma once
// The per-user configuration file `config.json`: preferences, named
// connection profiles, the active profile and the report links. Read at most
// once per process; every reader shares the one object, and changes are
// written back whole with save_config.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/errors.hpp"

namespace ravok::core {

using Json = ravok_object_model::Json;

/// The configuration cannot be read, is not a valid configuration, or cannot
/// be written. Carries only its message (and the failure behind it as cause).
class CliConfigError : public ravok_object_model::RavokError {
public:
  using RavokError::RavokError;
  const char* type_name() const noexcept override { return "CliConfigError"; }
};

/// The configuration record. A default-constructed one is the configuration
/// of a user without a file.
struct CliConfig {
  bool debug = false;
  bool quiet = false;
  /// Null only after `config set output null` in this process.
  std::optional<std::string> output = "auto";
  bool spinner = true;
  bool allow_overlap = false;
  std::optional<std::string> active_profile;
  /// Always a JSON object: profile name to profile entry, in file order.
  Json profiles = Json::object();
  /// Always a JSON object: link key to link entry, in file order.
  Json report_links = Json::object();

  /// The file form: fields in record order; null fields and empty mappings
  /// left out; entries written as held.
  Json to_dict() const;
};

/// One named connection profile: where the user works locally and in the
/// service. Every field is optional text.
struct ConnectionProfile {
  std::optional<std::string> report_path;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_id;
  std::optional<std::string> model_name;
  std::optional<std::string> model_id;
  std::optional<std::string> data_source;
  std::optional<std::string> description;
  std::optional<std::string> base_dir;
  std::optional<std::string> local_dir;

  /// `report_path` is set (an empty text counts).
  bool is_local() const { return report_path.has_value(); }
  /// `workspace_name` is set (an empty text counts).
  bool is_remote() const { return workspace_name.has_value(); }

  /// The fields in order, null ones left out.
  Json to_dict() const;
  /// Each field from the member of the same name; absent or non-text members
  /// give none (entries were type-checked when the file was loaded).
  static ConnectionProfile from_dict(const Json& data);
  /// "<report> | <workspace>/<model> | (<description>)", parts that are
  /// missing or empty left out; "(empty)" with no part.
  std::string summary() const;

  bool operator==(const ConnectionProfile&) const = default;
};

/// The field names of a profile entry and of a link entry, in record order.
extern const std::vector<std::string_view> PROFILE_FIELDS;
extern const std::vector<std::string_view> REPORT_LINK_FIELDS;

/// The keys `set_config_value` accepts, with their descriptions, in order.
extern const std::vector<std::pair<std::string_view, std::string_view>> VALID_KEYS;

/// The file's path: RAVOK_CONFIG when set, else config.json in the per-user
/// configuration folder. Raises AppPathError for a relative RAVOK_CONFIG.
std::filesystem::path _get_config_path();

/// Returns `raw` when it is a valid configuration; otherwise raises
/// CliConfigError naming the first offending key. `config_path` only appears
/// in messages.
const Json& _validate_config_object(const Json& raw, const std::filesystem::path& config_path);

/// The process's configuration: the cached object, else the file loaded (the
/// defaults when there is none), which is then cached.
std::shared_ptr<CliConfig> get_config();

/// Writes `config` to the file, creating its folder, and makes it the cached
/// object. On failure raises CliConfigError and leaves the cache as it was.
void save_config(const std::shared_ptr<CliConfig>& config);

/// Empties the cache slot; the next get_config reads the file again.
void reset_cache();

// ---- connection profiles ----------------------------------------------------

/// The active profile, or nothing when none is named, the name has no entry
/// or its entry is empty.
std::optional<ConnectionProfile> get_active_connection();

/// The named profile, or nothing when it has no entry or an empty one.
std::optional<ConnectionProfile> get_profile(std::string_view name);

/// Stores `profile` under `name` (in place when the name exists, else last)
/// and saves.
void save_profile(const std::string& name, const ConnectionProfile& profile);

/// Deletes the named profile, clears `active_profile` when it named it, and
/// saves. False (and nothing written) when there was no such profile.
bool remove_profile(std::string_view name);

/// Makes `name` the active profile (nullopt clears it) and saves; the name
/// is not checked against the stored profiles.
void set_active_profile(const std::optional<std::string>& name);

/// Every stored profile in stored order, empty entries included.
std::vector<std::pair<std::string, ConnectionProfile>> list_profiles();

/// Sets one key from command-line text and saves; returns the normalised key
/// and the text to display. The key is lower-cased with "-" read as "_"; an
/// unknown key raises KeyError "Unknown key '<key as typed>'. Valid: ..."
/// before anything is read. Boolean keys take "true" or "false" in any case;
/// `output` takes "auto", "text" or "json" in any case (stored lower-cased),
/// or "null" to clear; `active_profile` takes any text, or "null" to clear.
/// A value the key cannot take raises ValueError before anything is read.
std::pair<std::string, std::string> set_config_value(std::string_view key, std::string_view value);

}  // namespace ravok::core
