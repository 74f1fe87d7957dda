#include "ravok_object_model/integrations/fabric_rest/token_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/integrations/fabric_rest/auth.hpp"
#include "ravok_object_model/integrations/fabric_rest/sign_in_support.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::fabric_rest;
namespace fs = std::filesystem;
using ravok_object_model::Json;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class TokenCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    env_.set("HOME", (dir_ / "home").string());
    env_.set("RAVOK_AUTH_DIR", (dir_ / "auth").string());
    env_.unset("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE");
  }
  ravok_test::TempDir dir_;
  ravok_test::ScopedEnv env_;
};

TEST_F(TokenCacheTest, PlaintextOptInAcceptsOnlyItsThreeWords) {
  const std::pair<const char*, bool> cases[] = {{" Yes ", true}, {"1", true},  {"TRUE", true}, {"on", false},
                                                {"0", false},    {"", false}, {"  ", false}};
  for (const auto& [value, allowed] : cases) {
    env_.set("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE", value);
    EXPECT_EQ(allow_plaintext_token_cache(), allowed) << "'" << value << "'";
  }
  env_.unset("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE");
  EXPECT_FALSE(allow_plaintext_token_cache());
}

TEST_F(TokenCacheTest, FabFallbackSettingIsReadFromItsConfig) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"encryption_fallback_enabled": true})", true},    {R"({"encryption_fallback_enabled": "true"})", true},
      {R"({"encryption_fallback_enabled": "TRUE"})", true},  {R"({"encryption_fallback_enabled": "1"})", false},
      {R"({"encryption_fallback_enabled": false})", false},  {R"({"other": true})", false},
      {"", false},                                           {"{not json", false},
      {R"([{"encryption_fallback_enabled": true}])", false},
  };
  for (const auto& [content, enabled] : cases) {
    ravok_test::write_file(dir_ / "home/.config/fab/config.json", content);
    EXPECT_EQ(_fab_encryption_fallback_enabled(), enabled) << content;
  }
  fs::remove(dir_ / "home/.config/fab/config.json");
  EXPECT_FALSE(_fab_encryption_fallback_enabled());
}

TEST_F(TokenCacheTest, WithoutKeyringThePlainFileNeedsTheOptIn) {
  ravok_test::FakeKeyring keyring(false);
  const fs::path file = dir_ / "auth/private/cache.bin";
  EXPECT_EQ(create_token_cache(file, false), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "auth"));

  std::shared_ptr<TokenCache> cache = create_token_cache(file, true);
  ASSERT_NE(cache, nullptr);
  EXPECT_FALSE(cache->persistence()->is_encrypted());
  EXPECT_TRUE(cache->accounts().empty());
  EXPECT_FALSE(fs::exists(file));  // nothing is written before the first change

  ::umask(0);  // the file must stay private whatever the umask
  cache->modify([](Json& c) { c["Account"]["a-b-c"] = {{"username", "someone@example.test"}}; });
  ::umask(022);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(dir_ / "auth"), 0700u);
  EXPECT_EQ(mode_of(fs::path(file.string() + ".lockfile")), 0600u);
  EXPECT_TRUE(_is_plaintext_token_cache(file));
  ASSERT_EQ(cache->accounts().size(), 1u);
  EXPECT_EQ(cache->accounts()[0]["username"], "someone@example.test");
  for (const char* section : {"AccessToken", "RefreshToken", "IdToken", "Account", "AppMetadata"}) {
    EXPECT_TRUE(cache->snapshot().contains(section)) << section;
  }
}

TEST_F(TokenCacheTest, WorkingKeyringWinsOverThePlainFile) {
  ravok_test::FakeKeyring keyring(true);
  const fs::path file = dir_ / "auth/cache.bin";
  std::shared_ptr<TokenCache> cache = create_token_cache(file, true);
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(cache->persistence()->is_encrypted());
  cache->modify([](Json& c) { c["RefreshToken"]["k"] = {{"secret", "rt-secret"}}; });
  EXPECT_NE(keyring.items().at(file.string()).find("rt-secret"), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(TokenCacheTest, RefreshTokenOfTheClientElseOfTheFamily) {
  ravok_test::FakeKeyring keyring(true);
  std::shared_ptr<TokenCache> cache = create_token_cache(dir_ / "auth/cache.bin", false);
  const Json account = {{"home_account_id", "uid.tid"}, {"environment", "login.test"}};
  EXPECT_EQ(cache->refresh_token(account, "mine"), std::nullopt);
  cache->modify([](Json& c) {
    c["RefreshToken"]["family"] = {{"home_account_id", "uid.tid"}, {"environment", "login.test"},
                                   {"client_id", "other"},        {"family_id", "1"},
                                   {"secret", "family-rt"}};
    c["RefreshToken"]["elsewhere"] = {
        {"home_account_id", "uid.tid"}, {"environment", "other.test"}, {"client_id", "mine"}, {"secret", "x"}};
  });
  EXPECT_EQ(cache->refresh_token(account, "mine"), "family-rt");
  cache->modify([](Json& c) {
    c["RefreshToken"]["own"] = {
        {"home_account_id", "uid.tid"}, {"environment", "login.test"}, {"client_id", "mine"}, {"secret", "own-rt"}};
  });
  EXPECT_EQ(cache->refresh_token(account, "mine"), "own-rt");
  cache->set_read_only(true);
  cache->remove_all();
  EXPECT_EQ(cache->refresh_token(account, "mine"), "own-rt");
  cache->set_read_only(false);
  cache->remove_all();
  EXPECT_EQ(cache->refresh_token(account, "mine"), std::nullopt);
}

TEST_F(TokenCacheTest, PlaintextDetection) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"Account": {}})", true}, {"[1]", false}, {"\x01\x00\x00\x00\xd0\x8c", false}, {"\xff\xfe{}", false}};
  for (const auto& [content, plain] : cases) {
    ravok_test::write_file(dir_ / "c.bin", content);
    EXPECT_EQ(_is_plaintext_token_cache(dir_ / "c.bin"), plain) << content;
  }
  EXPECT_FALSE(_is_plaintext_token_cache(dir_ / "missing.bin"));
}

TEST_F(TokenCacheTest, MigrationMovesKeyringContentToTheNewPath) {
  ravok_test::FakeKeyring keyring(true);
  const fs::path old_file = dir_ / "old/cache.bin";
  const fs::path new_file = dir_ / "new/cache.bin";
  keyring.items()[old_file.string()] = R"({"Account": {}})";
  migrate_path_bound_token_cache(old_file, new_file);
  EXPECT_EQ(keyring.items().count(old_file.string()), 0u);
  EXPECT_EQ(keyring.items().at(new_file.string()), R"({"Account": {}})");

  // A plain-text cache moved with its file: the keyring is not touched.
  keyring.items()[old_file.string()] = "kept";
  ravok_test::write_file(new_file, "{}");
  migrate_path_bound_token_cache(old_file, new_file);
  EXPECT_EQ(keyring.items().at(old_file.string()), "kept");
}

TEST_F(TokenCacheTest, MigrationWithoutKeyringDoesNothing) {
  ravok_test::FakeKeyring keyring(false);
  EXPECT_NO_THROW(migrate_path_bound_token_cache(dir_ / "a/cache.bin", dir_ / "b/cache.bin"));
}

TEST_F(TokenCacheTest, PlatformStoresOfOtherSystems) {
  EXPECT_EQ(_prompt_free_persistence(dir_ / "cache.bin"), nullptr);
  ravok_test::expect_throw_msg<KeychainUnavailable>([&] { KeychainCachePersistence store(dir_ / "cache.bin"); },
                                                    "The macOS keychain is only available on macOS");
  struct NoDelete final : TokenCachePersistence {
    std::string load() override { return {}; }
    void save(std::string_view) override {}
    fs::path location() const override { return {}; }
    bool is_encrypted() const override { return true; }
  } store;
  ravok_test::expect_throw_msg<ravok_object_model::core::RuntimeError>(
      [&] { _clear_path_bound_persistence(store); }, "The encrypted persistence does not support deletion");
}

// The Secret Service store against a real keyring: the test runs itself again
// inside a private D-Bus session with a gnome-keyring daemon it unlocks.
TEST(SecretServiceKeyring, KeepsTheCacheOutsideTheFile) {
  const char* inside = std::getenv("RAVOK_TEST_INSIDE_KEYRING");
  if (inside && std::string(inside) == "1") {
    const fs::path report = std::getenv("RAVOK_TEST_KEYRING_REPORT");
    ravok_test::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", std::getenv("RAVOK_TEST_SESSION_BUS"));
    ravok_test::TempDir dir;
    const fs::path file = dir / "auth/cache.bin";
    SecretServicePersistence store(file);
    EXPECT_THROW(store.load(), PersistenceNotFound);
    store.save(R"({"RefreshToken": {"k": {"secret": "rt-in-keyring"}}})");
    EXPECT_EQ(store.load(), R"({"RefreshToken": {"k": {"secret": "rt-in-keyring"}}})");
    EXPECT_EQ(fs::file_size(file), 0u);  // the file only signals the cache
    EXPECT_EQ(mode_of(file), 0600u);
    std::shared_ptr<TokenCache> cache = create_token_cache(file, false);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->persistence()->is_encrypted());
    store.clear();
    EXPECT_THROW(store.load(), PersistenceNotFound);
    std::ofstream(report) << "ran";
    return;
  }
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << tool << " is not installed, so no keyring can be started";
    }
  }
  ravok_test::TempDir dir;
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  const fs::path report = dir / "report.txt";
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
 // Without any keyring the store refuses to open, and so the cache does.
  EXPECT_THROW(SecretServicePersistence(dir / "cache.bin"), PersistenceUnavailable);
  EXPECT_EQ(create_token_cache(dir / "cache.bin", false), nullptr);
  const std::string command =
      "cd '" + dir.path().string() + "' && XDG_RUNTIME_DIR='" + (dir / "runtime").string() + "' XDG_DATA_HOME='" +
      (dir / "data").string() + "' RAVOK_TEST_KEYRING_REPORT='" + report.string() +
      "' dbus-run-session -- sh -c 'printf \"ravok-test\\n\" | gnome-keyring-daemon --unlock --components=secrets "
      ">/dev/null 2>&1 && RAVOK_TEST_INSIDE_KEYRING=1 exec \"" +
      exe + "\" --gtest_filter=SecretServiceKeyring.* >inner.log 2>&1' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  if (!fs::exists(report)) {
    GTEST_SKIP() << "the keyring daemon could not be started in a private D-Bus session (status " << status << ")";
  }
  EXPECT_EQ(ravok_test::read_file(report), "ran");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ravok_test::read_file(dir / "inner.log");
}

}  // namespace
