#pragma once
// Where user sign-ins persist: the stores that keep a serialised token cache
// for one cache file (the Secret Service, or a plain file only on request),
// the token cache those stores back, and the choice between them.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::integrations::fabric_rest {

/// The store holds nothing for its cache file yet.
RAVOK_DECLARE_EXCEPTION(PersistenceNotFound, core::RuntimeError);
/// The encrypted store of this machine cannot be used.
RAVOK_DECLARE_EXCEPTION(PersistenceUnavailable, core::RuntimeError);
/// The macOS keychain failed, or this is not macOS.
RAVOK_DECLARE_EXCEPTION(KeychainUnavailable, core::RuntimeError);

/// Keeps the serialised token cache of one cache file.
class TokenCachePersistence {
public:
  virtual ~TokenCachePersistence() = default;
  /// The stored content; PersistenceNotFound when nothing is stored.
  virtual std::string load() = 0;
  /// Replaces the stored content.
  virtual void save(std::string_view content) = 0;
  /// Deletes the stored content when there is some. Stores that cannot
  /// delete raise RuntimeError "The encrypted persistence does not support
  /// deletion".
  virtual void clear();
  /// The cache file this store serves.
  virtual std::filesystem::path location() const = 0;
  virtual bool is_encrypted() const = 0;
};

/// The content in the cache file itself, in clear. Written atomically with
/// mode 0600 inside a folder made with mode 0700.
class FilePersistence final : public TokenCachePersistence {
public:
  explicit FilePersistence(std::filesystem::path location) : location_(std::move(location)) {}
  std::string load() override;
  void save(std::string_view content) override;
  void clear() override;
  std::filesystem::path location() const override { return location_; }
  bool is_encrypted() const override { return false; }

private:
  std::filesystem::path location_;
};

/// The content in the user's Secret Service keyring (libsecret), under the
/// cache file's absolute path; the file itself only signals the cache and
/// never holds a token. Opening raises PersistenceUnavailable when no
/// keyring answers.
class SecretServicePersistence final : public TokenCachePersistence {
public:
  explicit SecretServicePersistence(std::filesystem::path location);
  std::string load() override;
  void save(std::string_view content) override;
  void clear() override;
  std::filesystem::path location() const override { return location_; }
  bool is_encrypted() const override { return true; }

private:
  std::filesystem::path location_;
};

/// The macOS keychain store. It refuses to be made anywhere else.
class KeychainCachePersistence final : public TokenCachePersistence {
public:
  /// Raises KeychainUnavailable "The macOS keychain is only available on
  /// macOS" off macOS.
  explicit KeychainCachePersistence(std::filesystem::path signal_location,
                                    std::optional<std::string> account = std::nullopt);
  std::string load() override;
  std::string load_unadopted() { return load(); }
  void save(std::string_view content) override;
  void clear() override;
  std::filesystem::path location() const override { return location_; }
  bool is_encrypted() const override { return true; }

private:
  std::filesystem::path location_;
};

/// Opens the encrypted store of this machine for a cache file, or raises.
using EncryptedPersistenceFactory =
    std::function<std::unique_ptr<TokenCachePersistence>(const std::filesystem::path& cache_file)>;
/// Replaces how the encrypted store is opened (nullptr restores the Secret
/// Service); returns the previous factory.
EncryptedPersistenceFactory set_encrypted_persistence_factory(EncryptedPersistenceFactory factory);
/// The encrypted store for `cache_file` through the current factory.
std::unique_ptr<TokenCachePersistence> open_encrypted_persistence(const std::filesystem::path& cache_file);

/// The token cache of the OAuth client, in the layout the Fabric tool reads:
/// a JSON object of the sections "AccessToken", "RefreshToken", "IdToken",
/// "Account" and "AppMetadata", each a map from a lower-case key to a record.
/// Every read loads the store afresh; every change happens under an
/// exclusive lock on "<cache file>.lockfile", so processes sharing a cache
/// never lose each other's changes. Access tokens are never written.
class TokenCache {
public:
  explicit TokenCache(std::shared_ptr<TokenCachePersistence> persistence);
  /// A cache that lives in memory only.
  static std::shared_ptr<TokenCache> in_memory();

  /// The whole cache; an empty object when nothing is stored.
  Json snapshot() const;
  /// The "Account" records, in stored order.
  std::vector<Json> accounts() const;
  /// The refresh token for the account usable by `client_id`: one issued to
  /// that client, else one of the family "1".
  std::optional<std::string> refresh_token(const Json& account, const std::string& client_id) const;
  /// Loads, applies `change` and saves, under the cross-process lock. A
  /// read-only cache (another tool's) is left as it is.
  void modify(const std::function<void(Json& cache)>& change);
  /// Drops every account and every credential.
  void remove_all();
  const std::shared_ptr<TokenCachePersistence>& persistence() const noexcept { return persistence_; }
  void set_read_only(bool read_only) noexcept { read_only_ = read_only; }
  bool read_only() const noexcept { return read_only_; }

private:
  Json load_unlocked() const;
  std::shared_ptr<TokenCachePersistence> persistence_;
  bool read_only_ = false;
};

/// Creates the folder and its missing parents with mode 0700; an existing
/// folder keeps the mode its owner gave it.
void ensure_private_folder(const std::filesystem::path& folder);

/// The text member `key` of a JSON record; empty when the record is no
/// object or the member is absent or not text.
std::string text_member(const Json& record, std::string_view key);

/// The folder of the program's own sign-in cache: the per-user auth folder
/// (or RAVOK_AUTH_DIR). Not created here.
std::filesystem::path ravok_config_dir();
/// RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE, trimmed and lower-cased, is "1", "true"
/// or "yes".
bool allow_plaintext_token_cache();
/// Whether the Fabric tool's "config.json" turns on its unencrypted cache.
bool _fab_encryption_fallback_enabled();
/// The cache over `cache_file`: the encrypted store first, the plain file
/// only when that fails and `allow_plaintext` is set. Never raises: nullptr
/// when no store can be opened.
std::shared_ptr<TokenCache> create_token_cache(const std::filesystem::path& cache_file, bool allow_plaintext);
/// The prompt-free store of macOS; nullptr everywhere else.
std::unique_ptr<TokenCachePersistence> _prompt_free_persistence(const std::filesystem::path& cache_file);
/// Deletes the content of a path-bound store after it was re-keyed.
void _clear_path_bound_persistence(TokenCachePersistence& persistence);
/// The stored content, read without changing the stored item.
std::string _load_for_migration(TokenCachePersistence& persistence);
/// Whether the file itself holds a serialised cache (a JSON object).
bool _is_plaintext_token_cache(const std::filesystem::path& cache_file);

}  // namespace ravok_object_model::integrations::fabric_rest
