#pragma once
// The per-user cache of semantic-model definitions fetched from the service:
// one file per (workspace, model) in a versioned envelope, replaced
// atomically, served while younger than its time-to-live. A bad or stale
// entry is a miss and is deleted.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {

inline constexpr int CACHE_SCHEMA_VERSION = 1;
inline constexpr double DEFAULT_CACHE_TTL_SECONDS = 86400;

/// A cache file or folder could not be reached; the cause is the system's
/// error.
class ModelDefinitionCacheError : public core::RuntimeError {
public:
  using core::RuntimeError::RuntimeError;
  const char* type_name() const noexcept override { return "ModelDefinitionCacheError"; }
};

class ModelDefinitionCache {
public:
  using Clock = std::function<double()>;

  /// Touches no file. `root` defaults to the per-user models cache folder.
  /// Raises ValueError "ttl_seconds must be non-negative".
  explicit ModelDefinitionCache(std::optional<std::filesystem::path> root = std::nullopt,
                                double ttl_seconds = DEFAULT_CACHE_TTL_SECONDS, Clock clock = {});

  /// A copy of the fresh cached definition, or nullopt.
  std::optional<Json> read(std::string_view workspace, std::string_view model);
  /// Raises TypeError "definition must be a dictionary" for a non-object.
  void write(std::string_view workspace, std::string_view model, const Json& definition);
  /// Whether an entry existed.
  bool invalidate(std::string_view workspace, std::string_view model);
  /// How many entry files were removed.
  int clear();

  const std::filesystem::path& root() const noexcept { return root_; }
  double ttl_seconds() const noexcept { return ttl_seconds_; }

  /// The UTF-8 bytes of the compact JSON array [workspace, model].
  static std::string _canonical_key(std::string_view workspace, std::string_view model);
  std::filesystem::path _entry_path(std::string_view workspace, std::string_view model) const;

private:
  void ensure_layout();
  void discard(const std::filesystem::path& path);

  std::filesystem::path root_;
  double ttl_seconds_;
  Clock clock_;
  std::filesystem::path entries_dir_;
  bool layout_ready_ = false;
};

}  // namespace ravok_object_model
