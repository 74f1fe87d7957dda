// The Secret Service store of the token cache, through libsecret. The
// keyring item is found by the cache file's absolute path, so the content
// moves only when migrate_path_bound_token_cache re-keys it. libsecret and
// GLib are opened on first use (see core/base/shared_library): a run that
// never signs in never maps them, and a machine without them gets the
// store's own "not available" error instead of a failed start.

#include <libsecret/secret.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/shared_library.hpp"
#include "ravok_object_model/integrations/fabric_rest/token_cache.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace fs = std::filesystem;

namespace {

struct SecretApi {
  decltype(&::secret_password_store_sync) store = nullptr;
  decltype(&::secret_password_lookup_sync) lookup = nullptr;
  decltype(&::secret_password_clear_sync) clear = nullptr;
  decltype(&::secret_password_free) free_password = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
};

// Raises RuntimeError when libsecret or GLib cannot be opened; the store's
// constructor turns that into PersistenceUnavailable.
const SecretApi& secret_api() {
  static const SecretApi loaded = [] {
    static const core::SharedLibrary glib("GLib", {"libglib-2.0.so.0", "libglib-2.0.so"});
    static const core::SharedLibrary secret("libsecret", {"libsecret-1.so.0", "libsecret-1.so"});
    SecretApi api;
    secret.bind("secret_password_store_sync", api.store);
    secret.bind("secret_password_lookup_sync", api.lookup);
    secret.bind("secret_password_clear_sync", api.clear);
    secret.bind("secret_password_free", api.free_password);
    glib.bind("g_error_free", api.error_free);
    return api;
  }();
  return loaded;
}

const SecretSchema& cache_schema() {
  static const SecretSchema schema = {
      "org.ravok.TokenCache",
      SECRET_SCHEMA_NONE,
      {{"cache_file", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return schema;
}

std::string take_message(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) secret_api().error_free(error);
  return message;
}

fs::path absolute_of(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  return ec ? path : out.lexically_normal();
}

}  // namespace

SecretServicePersistence::SecretServicePersistence(fs::path location) : location_(absolute_of(location)) {
  // A lookup proves a keyring answers on the session bus before the cache is
  // trusted with a sign-in.
  const SecretApi* api = nullptr;
  try {
    api = &secret_api();
  } catch (const core::RuntimeError& e) {
    throw PersistenceUnavailable(std::string("The Secret Service is not available: ") + e.what());
  }
  GError* error = nullptr;
  gchar* found = api->lookup(&cache_schema(), nullptr, &error, "cache_file", location_.c_str(), nullptr);
  if (found) api->free_password(found);
  if (error) throw PersistenceUnavailable("The Secret Service is not available: " + take_message(error));
}

std::string SecretServicePersistence::load() {
  GError* error = nullptr;
  gchar* found = secret_api().lookup(&cache_schema(), nullptr, &error, "cache_file", location_.c_str(), nullptr);
  if (error) throw PersistenceUnavailable("The Secret Service could not be read: " + take_message(error));
  if (!found) throw PersistenceNotFound("No token cache in the keyring for '" + location_.string() + "'");
  std::string content(found);
  secret_api().free_password(found);
  return content;
}

void SecretServicePersistence::save(std::string_view content) {
  std::string text(content);
  GError* error = nullptr;
  gboolean stored = secret_api().store(&cache_schema(), SECRET_COLLECTION_DEFAULT, "ravok sign-in cache",
                                       text.c_str(), nullptr, &error, "cache_file", location_.c_str(), nullptr);
  if (!stored || error) throw PersistenceUnavailable("The Secret Service could not be written: " + take_message(error));
  // The file only tells that a cache exists; it stays empty.
  std::error_code ec;
  fs::create_directories(location_.parent_path(), ec);
  int fd = ::open(location_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)::futimens(fd, nullptr);
    ::close(fd);
  }
}

void SecretServicePersistence::clear() {
  GError* error = nullptr;
  secret_api().clear(&cache_schema(), nullptr, &error, "cache_file", location_.c_str(), nullptr);
  if (error) throw PersistenceUnavailable("The Secret Service could not be cleared: " + take_message(error));
}

}  // namespace ravok_object_model::integrations::fabric_rest
