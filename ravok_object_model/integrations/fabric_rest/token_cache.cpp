#include "ravok_object_model/integrations/fabric_rest/token_cache.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ravok_object_model/core/base/process_slot.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/integrations/fabric_rest/auth.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace fs = std::filesystem;

namespace {

const char* const SECTIONS[] = {"AccessToken", "RefreshToken", "IdToken", "Account", "AppMetadata"};

core::ProcessSlot<EncryptedPersistenceFactory>& factory_slot() {
  static core::ProcessSlot<EncryptedPersistenceFactory> slot;
  return slot;
}

// An exclusive advisory lock on "<cache file>.lockfile" for one change.
class CacheFileLock {
public:
  explicit CacheFileLock(const fs::path& cache_file) {
    ensure_private_folder(cache_file.parent_path());
    fs::path lock_path = cache_file;
    lock_path += ".lockfile";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      throw core::OSError("Could not lock the sign-in cache '" + lock_path.string() + "': " + std::strerror(errno));
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd_);
      throw core::OSError("Could not lock the sign-in cache '" + lock_path.string() + "': " + std::strerror(err));
    }
  }
  ~CacheFileLock() {
    (void)::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  CacheFileLock(const CacheFileLock&) = delete;
  CacheFileLock& operator=(const CacheFileLock&) = delete;

private:
  int fd_ = -1;
};

// Keeps the content in the object alone, for a client without a persisted
// cache.
class MemoryPersistence final : public TokenCachePersistence {
public:
  std::string load() override {
    if (!content_) throw PersistenceNotFound("No token cache is held in memory");
    return *content_;
  }
  void save(std::string_view content) override { content_ = std::string(content); }
  void clear() override { content_.reset(); }
  fs::path location() const override { return {}; }
  bool is_encrypted() const override { return false; }

private:
  std::optional<std::string> content_;
};

}  // namespace

// The folder is made private before the cache file appears in it; an
// existing folder keeps the mode its owner gave it.
void ensure_private_folder(const fs::path& folder) {
  if (folder.empty() || fs::is_directory(folder)) return;
  ensure_private_folder(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw core::OSError("Could not create the sign-in folder '" + folder.string() + "': " +
                        std::strerror(errno));
  }
}

std::string text_member(const Json& record, std::string_view key) {
  const Json* member = core::find(record, key);
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

void TokenCachePersistence::clear() {
  throw core::RuntimeError("The encrypted persistence does not support deletion");
}

std::string FilePersistence::load() {
  std::error_code ec;
  if (!fs::exists(location_, ec)) throw PersistenceNotFound("No token cache at '" + location_.string() + "'");
  return core::read_text_file(location_);
}

void FilePersistence::save(std::string_view content) {
  ensure_private_folder(location_.parent_path());
  core::atomic_write_text(location_, content, {.mode = 0600});
}

void FilePersistence::clear() {
  std::error_code ec;
  fs::remove(location_, ec);
}

KeychainCachePersistence::KeychainCachePersistence(fs::path signal_location, std::optional<std::string>)
    : location_(std::move(signal_location)) {
  throw KeychainUnavailable("The macOS keychain is only available on macOS");
}

std::string KeychainCachePersistence::load() { throw KeychainUnavailable("The macOS keychain is only available on macOS"); }
void KeychainCachePersistence::save(std::string_view) {
  throw KeychainUnavailable("The macOS keychain is only available on macOS");
}
void KeychainCachePersistence::clear() { throw KeychainUnavailable("The macOS keychain is only available on macOS"); }

EncryptedPersistenceFactory set_encrypted_persistence_factory(EncryptedPersistenceFactory factory) {
  return factory_slot().exchange(std::move(factory));
}

std::unique_ptr<TokenCachePersistence> open_encrypted_persistence(const fs::path& cache_file) {
  if (EncryptedPersistenceFactory factory = factory_slot().get()) return factory(cache_file);
  return std::make_unique<SecretServicePersistence>(cache_file);
}

TokenCache::TokenCache(std::shared_ptr<TokenCachePersistence> persistence) : persistence_(std::move(persistence)) {}

std::shared_ptr<TokenCache> TokenCache::in_memory() {
  return std::make_shared<TokenCache>(std::make_shared<MemoryPersistence>());
}

Json TokenCache::load_unlocked() const {
  std::string content;
  try {
    content = persistence_->load();
  } catch (const PersistenceNotFound&) {
    return Json::object();
  }
  if (core::strip(content).empty()) return Json::object();
  Json cache = core::parse_json(content);
  if (!cache.is_object()) throw core::ValueError("The sign-in cache is not a JSON object");
  return cache;
}

Json TokenCache::snapshot() const { return load_unlocked(); }

std::vector<Json> TokenCache::accounts() const {
  std::vector<Json> out;
  Json cache = load_unlocked();
  auto section = cache.find("Account");
  if (section == cache.end() || !section->is_object()) return out;
  for (const auto& [key, record] : section->items()) {
    if (record.is_object()) out.push_back(record);
  }
  return out;
}

std::optional<std::string> TokenCache::refresh_token(const Json& account, const std::string& client_id) const {
  Json cache = load_unlocked();
  auto section = cache.find("RefreshToken");
  if (section == cache.end() || !section->is_object()) return std::nullopt;
  const std::string home = text_member(account, "home_account_id");
  const std::string environment = text_member(account, "environment");
  std::optional<std::string> family;
  for (const auto& [key, record] : section->items()) {
    if (!record.is_object() || text_member(record, "home_account_id") != home ||
        text_member(record, "environment") != environment) {
      continue;
    }
    std::string secret = text_member(record, "secret");
    if (secret.empty()) continue;
    if (text_member(record, "client_id") == client_id) return secret;
    if (!family && text_member(record, "family_id") == "1") family = secret;
  }
  return family;
}

void TokenCache::modify(const std::function<void(Json& cache)>& change) {
  if (read_only_) return;
  std::optional<CacheFileLock> lock;
  if (!persistence_->location().empty()) lock.emplace(persistence_->location());
  Json cache = load_unlocked();
  for (const char* section : SECTIONS) {
    if (!cache.contains(section) || !cache[section].is_object()) cache[section] = Json::object();
  }
  change(cache);
  persistence_->save(core::dumps_json(cache));
}

void TokenCache::remove_all() {
  modify([](Json& cache) {
    for (const char* section : SECTIONS) cache[section] = Json::object();
  });
}

fs::path ravok_config_dir() { return core::get_app_paths().auth_dir; }

bool allow_plaintext_token_cache() {
  const char* raw = std::getenv("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE");
  std::string value = core::ascii_lower(core::strip(raw ? raw : ""));
  return value == "1" || value == "true" || value == "yes";
}

bool _fab_encryption_fallback_enabled() {
  Json config;
  try {
    config = core::parse_json(core::read_text_file(fab_config_dir() / "config.json"));
  } catch (const std::exception&) {
    return false;
  }
  if (!config.is_object()) return false;
  auto it = config.find("encryption_fallback_enabled");
  if (it == config.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return it->is_string() && core::ascii_lower(it->get<std::string>()) == "true";
}

std::unique_ptr<TokenCachePersistence> _prompt_free_persistence(const fs::path&) { return nullptr; }

std::shared_ptr<TokenCache> create_token_cache(const fs::path& cache_file, bool allow_plaintext) {
  std::unique_ptr<TokenCachePersistence> store = _prompt_free_persistence(cache_file);
  if (!store) {
    try {
      store = open_encrypted_persistence(cache_file);
    } catch (const std::exception&) {
      if (!allow_plaintext) return nullptr;
      store = std::make_unique<FilePersistence>(cache_file);
    }
  }
  if (!store) return nullptr;
  try {
    return std::make_shared<TokenCache>(std::move(store));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void _clear_path_bound_persistence(TokenCachePersistence& persistence) { persistence.clear(); }

std::string _load_for_migration(TokenCachePersistence& persistence) {
  if (auto* keychain = dynamic_cast<KeychainCachePersistence*>(&persistence)) return keychain->load_unadopted();
  return persistence.load();
}

bool _is_plaintext_token_cache(const fs::path& cache_file) {
  try {
    return core::parse_json(core::read_text_file(cache_file)).is_object();
  } catch (const std::exception&) {
    return false;
  }
}

void migrate_path_bound_token_cache(const fs::path& source, const fs::path& destination) {
  // A plain-text cache travelled with its file; only keyring content is
  // bound to the old path.
  if (_is_plaintext_token_cache(destination)) return;
  std::unique_ptr<TokenCachePersistence> old_store;
  try {
    old_store = open_encrypted_persistence(source);
  } catch (const PersistenceUnavailable&) {
    return;
  }
  std::string content;
  try {
    content = _load_for_migration(*old_store);
  } catch (const PersistenceNotFound&) {
    return;
  }
  open_encrypted_persistence(destination)->save(content);
  _clear_path_bound_persistence(*old_store);
}

}  // namespace ravok_object_model::integrations::fabric_rest
