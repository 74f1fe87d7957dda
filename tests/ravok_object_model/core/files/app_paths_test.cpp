#include "ravok_object_model/core/files/app_paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ravok_object_model/core/base/warnings.hpp"
#include "tests/ravok_object_model/core/files/user_dirs_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model;
using namespace ravok_object_model::core;
using ravok_test::read_file;
using ravok_test::thrown_message;
using ravok_test::write_file;

class AppPathsTest : public ravok_test::UserDirsTest {};

TEST_F(AppPathsTest, LayoutUnderTheXdgRoots) {
  AppPaths p = get_app_paths();
  EXPECT_EQ(p.config_dir, config_root());
  EXPECT_EQ(p.config_file, config_root() / "config.json");
  EXPECT_EQ(p.user_rules_file, config_root() / "bpa-rules.json");
  EXPECT_EQ(p.data_dir, data_root());
  EXPECT_EQ(p.auth_dir, data_root() / "auth");
  EXPECT_EQ(p.templates_dir, data_root() / "templates");
  EXPECT_EQ(p.backups_dir, data_root() / "backups");
  EXPECT_EQ(p.cache_dir, cache_root());
  EXPECT_EQ(p.pbix_cache_dir, cache_root() / "pbix");
  EXPECT_EQ(p.models_cache_dir, cache_root() / "models");
  EXPECT_EQ(p.schemas_cache_dir, cache_root() / "schemas");
  EXPECT_EQ(p.completion_cache_dir, cache_root() / "completion");
  EXPECT_EQ(p.completion_metadata_file, cache_root() / "completion" / "commands.json");
  EXPECT_EQ(p.update_check_file, cache_root() / "update-check.json");
  EXPECT_EQ(p.auth_status_file, cache_root() / "fabric-auth-status.json");
  EXPECT_EQ(p.runtime_dir, tmp_ / "xdg-runtime" / "ravok-tools");
}

TEST_F(AppPathsTest, HomeDefaultsWithoutXdgVariablesAndRelativeOnesIgnored) {
  env_.unset("XDG_CONFIG_HOME");
  env_.set("XDG_DATA_HOME", "relative/data");
  env_.set("XDG_CACHE_HOME", "");
  env_.unset("XDG_RUNTIME_DIR");
  AppPaths p = get_app_paths();
  EXPECT_EQ(p.config_dir, home() / ".config" / "ravok-tools");
  EXPECT_EQ(p.data_dir, home() / ".local" / "share" / "ravok-tools");
  EXPECT_EQ(p.cache_dir, home() / ".cache" / "ravok-tools");
  EXPECT_EQ(p.runtime_dir, home() / ".cache" / "ravok-tools" / "runtime");
}

TEST_F(AppPathsTest, ResolvingCreatesNothing) {
  get_app_paths();
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(tmp_.path())) entries.push_back(e.path());
  EXPECT_EQ(entries, std::vector<fs::path>{home()});
  EXPECT_TRUE(fs::is_empty(home()));
}

TEST_F(AppPathsTest, OverridesReplaceTheConfigFileAndTheAuthFolder) {
  env_.set("RAVOK_CONFIG", "  /etc/ravok/custom.json ");
  env_.set("RAVOK_AUTH_DIR", "~/secrets/auth");
  AppPaths p = get_app_paths();
  EXPECT_EQ(p.config_file, fs::path("/etc/ravok/custom.json"));
  EXPECT_EQ(p.user_rules_file, config_root() / "bpa-rules.json");
  EXPECT_EQ(p.auth_dir, home() / "secrets" / "auth");
}

TEST_F(AppPathsTest, BlankOverrideCountsAsUnset) {
  env_.set("RAVOK_CONFIG", " \t ");
  EXPECT_EQ(get_app_paths().config_file, config_root() / "config.json");
}

TEST_F(AppPathsTest, TildeOverrideResolvesIntoHome) {
  env_.set("RAVOK_CONFIG", "~/ravok.json");
  EXPECT_EQ(get_app_paths().config_file, home() / "ravok.json");
}

TEST_F(AppPathsTest, RelativeOverridesAreRefusedWithTheirQuotedValue) {
  struct Case {
    const char* value;
    const char* expected;
  };
  for (const Case& c : {Case{"conf.json", "RAVOK_CONFIG must be an absolute path: 'conf.json'"},
                        {" it's.json ", "RAVOK_CONFIG must be an absolute path: \"it's.json\""},
                        {"a\\b", "RAVOK_CONFIG must be an absolute path: 'a\\\\b'"},
                        {"~no-such-user-here/x", "RAVOK_CONFIG must be an absolute path: '~no-such-user-here/x'"}}) {
    env_.set("RAVOK_CONFIG", c.value);
    EXPECT_EQ(thrown_message<AppPathError>([] { get_app_paths(); }), c.expected);
  }
  env_.set("RAVOK_CONFIG", "conf.json");
  env_.set("RAVOK_AUTH_DIR", "auth");
  EXPECT_EQ(thrown_message<RavokError>([] { get_app_paths(); }),
            "RAVOK_CONFIG must be an absolute path: 'conf.json'") << "RAVOK_CONFIG is read first";
  env_.unset("RAVOK_CONFIG");
  EXPECT_EQ(thrown_message<AppPathError>([] { get_app_paths(); }),
            "RAVOK_AUTH_DIR must be an absolute path: 'auth'");
}

TEST_F(AppPathsTest, GivenEnvironmentFeedsOnlyTheOverrides) {
  env_.set("RAVOK_CONFIG", "relative-in-process-env");
  AppPaths p = get_app_paths(Environ{{"RAVOK_CONFIG", "/x/c.json"}, {"XDG_CONFIG_HOME", "/elsewhere"}});
  EXPECT_EQ(p.config_file, fs::path("/x/c.json"));
  EXPECT_EQ(p.config_dir, config_root());
}

TEST_F(AppPathsTest, PrivateFoldersAreCreatedOwnerOnly) {
  mode_t mask = ::umask(022);
  create_private_directories(data_root() / "templates");
  ::umask(mask);
  for (const fs::path& dir : {tmp_ / "xdg-data", data_root(), data_root() / "templates"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
}

TEST_F(AppPathsTest, ErrorKinds) {
  try {
    throw AppPathMigrationError("m");
  } catch (const AppPathError& e) {
    EXPECT_STREQ(e.type_name(), "AppPathMigrationError");
  }
  EXPECT_FALSE((std::is_base_of_v<ValueError, AppPathError>));
  EXPECT_TRUE((std::is_base_of_v<RavokError, AppPathError>));
}

// ---- legacy migration -----------------------------------------------------------

class MigrationTest : public ravok_test::UserDirsTest {
protected:
  fs::path legacy_config() const { return home() / ".config" / "ravok"; }
  fs::path legacy_data() const { return home() / ".ravok"; }

  void make_full_legacy_tree() {
    write_file(legacy_config() / "config.json", "{\"c\": 1}");
    write_file(legacy_config() / "bpa-rules.json", "[]");
    write_file(legacy_config() / "backups" / "sales" / "b1.zip", "zip");
    fs::create_symlink("sales/b1.zip", legacy_config() / "backups" / "latest");
    write_file(legacy_data() / "templates" / "page" / "t.json", "{}");
    write_file(legacy_config() / "cache.bin", "token");
    write_file(legacy_config() / "keychain-acl", "acl");
  }

  std::vector<fs::path> migrate(MigrateLegacyOptions options = {}) {
    return migrate_legacy_app_paths(options);
  }
};

TEST_F(MigrationTest, NothingToMoveCreatesNothing) {
  EXPECT_TRUE(migrate().empty());
  EXPECT_TRUE(fs::is_empty(home()));
  EXPECT_FALSE(fs::exists(tmp_ / "xdg-data"));
}

TEST_F(MigrationTest, MovesEveryLegacyItemOnceInTableOrder) {
  make_full_legacy_tree();
  AppPaths p = get_app_paths();
  std::vector<std::pair<fs::path, fs::path>> token_calls;
  MigrateLegacyOptions options;
  options.migrate_token_cache = [&](const fs::path& s, const fs::path& d) {
    EXPECT_TRUE(fs::exists(d)) << "the file moves before the token step";
    EXPECT_FALSE(fs::exists(s));
    token_calls.emplace_back(s, d);
  };
  std::vector<fs::path> moved = migrate(options);
  EXPECT_EQ(moved, (std::vector<fs::path>{p.config_file, p.user_rules_file, p.backups_dir,
                                          p.templates_dir, p.auth_dir / "cache.bin",
                                          p.auth_dir / "keychain-acl"}));
  EXPECT_EQ(read_file(p.config_file), "{\"c\": 1}");
  EXPECT_EQ(read_file(p.backups_dir / "sales" / "b1.zip"), "zip");
  EXPECT_TRUE(fs::is_symlink(p.backups_dir / "latest"));
  EXPECT_EQ(read_file(p.templates_dir / "page" / "t.json"), "{}");
  EXPECT_EQ(read_file(p.auth_dir / "cache.bin"), "token");
  ASSERT_EQ(token_calls.size(), 1u);
  EXPECT_EQ(token_calls[0], std::make_pair(legacy_config() / "cache.bin", p.auth_dir / "cache.bin"));

  EXPECT_TRUE(fs::is_directory(legacy_config())) << "legacy folders stay";
  EXPECT_TRUE(fs::is_empty(legacy_config()));
  for (const fs::path& root : {config_root(), data_root(), p.auth_dir}) {
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << root << " is private";
  }

  EXPECT_TRUE(migrate(options).empty()) << "a second start finds nothing";
  EXPECT_EQ(token_calls.size(), 1u);
}

TEST_F(MigrationTest, DefaultTokenCacheStepAcceptsTheMovedFile) {
  write_file(legacy_config() / "cache.bin", "token");
  EXPECT_EQ(migrate(), std::vector<fs::path>{data_root() / "auth" / "cache.bin"});
}

TEST_F(MigrationTest, OverridesDropTheirRows) {
  make_full_legacy_tree();
  bool token_step = false;
  MigrateLegacyOptions options;
  options.environ = Environ{{"RAVOK_CONFIG", (tmp_ / "cfg.json").string()},
                            {"RAVOK_AUTH_DIR", (tmp_ / "auth").string()}};
  options.migrate_token_cache = [&](const fs::path&, const fs::path&) { token_step = true; };
  std::vector<fs::path> moved = migrate(options);
  EXPECT_EQ(moved, (std::vector<fs::path>{config_root() / "bpa-rules.json", data_root() / "backups",
                                          data_root() / "templates"}));
  EXPECT_FALSE(token_step);
  EXPECT_TRUE(fs::exists(legacy_config() / "config.json"));
  EXPECT_TRUE(fs::exists(legacy_config() / "cache.bin"));
  EXPECT_TRUE(fs::exists(legacy_config() / "keychain-acl"));
  EXPECT_FALSE(fs::exists(tmp_ / "cfg.json"));
}

TEST_F(MigrationTest, CollisionWarnsLeavesThePairAndMovesTheRest) {
  write_file(legacy_config() / "config.json", "legacy");
  write_file(config_root() / "config.json", "current");
  write_file(legacy_config() / "bpa-rules.json", "legacy rules");
  write_file(config_root() / "bpa-rules.json", "current rules");
  write_file(legacy_data() / "templates" / "t.json", "{}");

  for (int start = 0; start < 2; ++start) {
    ScopedWarningCapture capture;
    std::vector<fs::path> moved = migrate();
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_TRUE(capture.records()[0].category->is_a(UserWarning));
    EXPECT_EQ(capture.messages()[0],
              "Cannot migrate legacy ravok data because destination data already exists: config: " +
                  (legacy_config() / "config.json").string() + " -> " +
                  (config_root() / "config.json").string() + ", BPA rules: " +
                  (legacy_config() / "bpa-rules.json").string() + " -> " +
                  (config_root() / "bpa-rules.json").string() +
                  ". The legacy data was left in place; remove one side of each pair to finish the "
                  "move.");
    EXPECT_EQ(moved, start == 0 ? std::vector<fs::path>{data_root() / "templates"} : std::vector<fs::path>{});
  }
  EXPECT_EQ(read_file(legacy_config() / "config.json"), "legacy");
  EXPECT_EQ(read_file(config_root() / "config.json"), "current");
  EXPECT_EQ(read_file(config_root() / "bpa-rules.json"), "current rules");
}

TEST_F(MigrationTest, FailedMoveRestoresEarlierMovesInReverse) {
  write_file(legacy_config() / "config.json", "c");
  write_file(legacy_config() / "bpa-rules.json", "r");
  write_file(legacy_data() / "templates" / "t.json", "{}");
  AppPaths p = get_app_paths();
  // No folder can be made below /proc, whoever runs the test.
  p.templates_dir = "/proc/ravok-test-no-such-folder/templates";
  MigrateLegacyOptions options;
  options.paths = p;
  try {
    migrate(options);
    FAIL() << "no error";
  } catch (const AppPathMigrationError& e) {
    std::string msg = e.what();
    EXPECT_EQ(msg.rfind("Failed to migrate templates: [Errno ", 0), 0u) << msg;
    EXPECT_NE(msg.find("'/proc/ravok-test-no-such-folder'."), std::string::npos) << msg;
    EXPECT_TRUE(msg.ends_with(". All moved files were restored.")) << msg;
    EXPECT_TRUE(e.cause());
  }
  EXPECT_EQ(read_file(legacy_config() / "config.json"), "c");
  EXPECT_EQ(read_file(legacy_config() / "bpa-rules.json"), "r");
  EXPECT_TRUE(fs::exists(legacy_data() / "templates" / "t.json"));
  EXPECT_FALSE(fs::exists(p.config_file));
  EXPECT_TRUE(fs::is_directory(config_root())) << "created folders stay";
}

TEST_F(MigrationTest, FailedTokenStepMovesEverythingBack) {
  write_file(legacy_config() / "config.json", "c");
  write_file(legacy_config() / "cache.bin", "token");
  MigrateLegacyOptions options;
  options.migrate_token_cache = [](const fs::path&, const fs::path&) {
    throw RuntimeError("protected store is locked");
  };
  EXPECT_EQ(thrown_message<AppPathMigrationError>([&] { migrate(options); }),
            "Failed to migrate auth cache: protected store is locked. All moved files were restored.");
  EXPECT_EQ(read_file(legacy_config() / "cache.bin"), "token");
  EXPECT_EQ(read_file(legacy_config() / "config.json"), "c");
  EXPECT_FALSE(fs::exists(data_root() / "auth" / "cache.bin"));
}

TEST_F(MigrationTest, RollbackFailuresAreListedAndTheOtherRowsStillRestored) {
  write_file(legacy_config() / "config.json", "c");
  write_file(legacy_data() / "templates" / "t.json", "{}");
  write_file(legacy_config() / "cache.bin", "token");
  MigrateLegacyOptions options;
  options.migrate_token_cache = [&](const fs::path&, const fs::path&) {
    // The legacy configuration folder turns into a file: nothing can go back
    // into it.
    fs::remove_all(legacy_config());
    write_file(legacy_config(), "in the way");
    throw RuntimeError("boom");
  };
  const std::string blocked = "[Errno 17] File exists: '" + legacy_config().string() + "'";
  EXPECT_EQ(thrown_message<AppPathMigrationError>([&] { migrate(options); }),
            "Failed to migrate auth cache: boom. Rollback also failed for auth cache: " + blocked +
                ", config: " + blocked + ".");
  EXPECT_TRUE(fs::exists(legacy_data() / "templates" / "t.json"));
  EXPECT_EQ(read_file(config_root() / "config.json"), "c");
}

TEST_F(MigrationTest, UninspectableSourceStopsBeforeAnythingMoves) {
  write_file(legacy_data() / "templates" / "t.json", "{}");
  write_file(home() / ".config", "a file where a folder belongs");
  const fs::path source = legacy_config() / "config.json";
  try {
    migrate();
    FAIL() << "no error";
  } catch (const AppPathMigrationError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot inspect migration source " + source.string() +
                                         ": [Errno 20] Not a directory: '" + source.string() + "'");
    ASSERT_TRUE(e.cause());
    EXPECT_THROW(std::rethrow_exception(e.cause()), NotADirectoryError);
  }
  EXPECT_TRUE(fs::exists(legacy_data() / "templates" / "t.json"));
}

TEST_F(MigrationTest, DanglingLinkCountsAsPresent) {
  fs::create_directories(legacy_data());
  fs::create_symlink(tmp_ / "gone", legacy_data() / "templates");
  EXPECT_EQ(migrate(), std::vector<fs::path>{data_root() / "templates"});
  EXPECT_TRUE(fs::is_symlink(data_root() / "templates"));
}

TEST_F(MigrationTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
  struct stat here {}, shm {};
  if (::stat(tmp_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  char tmpl[] = "/dev/shm/ravok-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path other_home = tmpl;
  const fs::path templates = other_home / ".ravok" / "templates";
  write_file(templates / "page" / "t.json", "{}");
  fs::create_symlink("page/t.json", templates / "link");
  auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(templates / "page" / "t.json", old_time);

  MigrateLegacyOptions options;
  options.legacy_home = other_home;
  EXPECT_EQ(migrate(options), std::vector<fs::path>{data_root() / "templates"});
  EXPECT_EQ(read_file(data_root() / "templates" / "page" / "t.json"), "{}");
  EXPECT_EQ(fs::last_write_time(data_root() / "templates" / "page" / "t.json"), old_time);
  EXPECT_TRUE(fs::is_symlink(data_root() / "templates" / "link"));
  EXPECT_FALSE(fs::exists(templates));
  fs::remove_all(other_home);
}

}  // namespace
