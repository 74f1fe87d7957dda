#include "ravok/core/cli_config.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_settings_fixture.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using ravok_test::message_of;
using ravok_test::read_file;
using ravok_test::write_file;

class CliConfigTest : public ravok_test::CliSettingsTest {
protected:
  std::string path_text() const { return config_file().string(); }
  Json saved() const { return rom::parse_json(read_file(config_file())); }
};

// ---- location ----------------------------------------------------------------

TEST_F(CliConfigTest, LocationFollowsRavokConfigElseThePerUserFolder) {
  EXPECT_EQ(_get_config_path(), config_file());
  env_.set("RAVOK_CONFIG", "   ");
  EXPECT_EQ(_get_config_path(), tmp_ / "xdg-config" / "ravok-tools" / "config.json");
  env_.set("RAVOK_CONFIG", " ~/conf/c.json ");
  EXPECT_EQ(_get_config_path(), home() / "conf" / "c.json");
}

TEST_F(CliConfigTest, RelativeRavokConfigFailsOnLoadAndSave) {
  env_.set("RAVOK_CONFIG", " rel/c.json ");
  const std::string expected = "RAVOK_CONFIG must be an absolute path: 'rel/c.json'";
  EXPECT_EQ(message_of<rom::AppPathError>([] { get_config(); }), expected);
  EXPECT_EQ(message_of<rom::AppPathError>([] { save_config(std::make_shared<CliConfig>()); }), expected);
}

// ---- loading -----------------------------------------------------------------

TEST_F(CliConfigTest, NoFileGivesDefaultsCachedUntilReset) {
  auto config = get_config();
  EXPECT_FALSE(config->debug);
  EXPECT_FALSE(config->quiet);
  EXPECT_EQ(config->output, "auto");
  EXPECT_TRUE(config->spinner);
  EXPECT_FALSE(config->allow_overlap);
  EXPECT_FALSE(config->active_profile);
  EXPECT_TRUE(config->profiles.empty());
  EXPECT_TRUE(config->report_links.empty());
  EXPECT_FALSE(fs::exists(config_file()));

  write_file(config_file(), R"({"debug": true})");
  EXPECT_EQ(get_config(), config);
  EXPECT_FALSE(get_config()->debug);
  reset_cache();
  EXPECT_TRUE(get_config()->debug);
}

TEST_F(CliConfigTest, FileValuesOverrideDefaultsAndExtraKeysAreDropped) {
  write_config(R"({"debug": true, "output": "json", "spinner": false, "active_profile": null,
                   "extra": 1, "profiles": {"p": {"report_path": "A.Report", "custom": 7}}})");
  auto config = get_config();
  EXPECT_TRUE(config->debug);
  EXPECT_EQ(config->output, "json");
  EXPECT_FALSE(config->spinner);
  EXPECT_FALSE(config->active_profile);
  save_config(config);
  Json file = saved();
  EXPECT_EQ(file.count("extra"), 0u);
  EXPECT_EQ(file["profiles"]["p"]["custom"], 7);  // entries are kept whole
}

TEST_F(CliConfigTest, ByteOrderMarkLoadsAndIsNeverWritten) {
  write_config("\xEF\xBB\xBF{\"quiet\": true}");
  EXPECT_TRUE(get_config()->quiet);
  save_config(get_config());
  EXPECT_EQ(read_file(config_file()).rfind("{", 0), 0u);
}

TEST_F(CliConfigTest, UnreadableFilesGiveTheReadMessageWithCause) {
  struct Case {
    std::string content;
    std::string reason_prefix;
  };
  const std::vector<Case> cases = {
      {"", "Expecting value"},
      {"{\"debug\": NaN}", "NaN is not valid JSON"},
      {"{\"a\": \"\xff\"}", "'utf-8' codec can't decode"},
  };
  for (const Case& c : cases) {
    write_config(c.content);
    try {
      get_config();
      ADD_FAILURE() << "loaded: " << c.content;
    } catch (const CliConfigError& e) {
      const std::string prefix = "Could not read config file " + path_text() + ": " + c.reason_prefix;
      EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
      EXPECT_TRUE(e.cause());
    }
  }
  fs::remove(config_file());
  fs::create_directories(config_file());
  EXPECT_EQ(message_of<CliConfigError>([] { get_config(); }).rfind("Could not read config file " + path_text() + ": ", 0),
            0u);
}

TEST_F(CliConfigTest, ValidationMessages) {
  const std::string p = path_text();
  struct Case {
    std::string content;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[]", "Config file must contain a JSON object: " + p},
      {R"({"debug": 1})", "Invalid config value for 'debug' in " + p + ": expected bool"},
      {R"({"quiet": null})", "Invalid config value for 'quiet' in " + p + ": expected bool"},
      {R"({"debug": "yes", "quiet": 3})", "Invalid config value for 'debug' in " + p + ": expected bool"},
      {R"({"output": null})", "Invalid config value for 'output' in " + p + ": expected str"},
      {R"({"allow_overlap": 0})", "Invalid config value for 'allow_overlap' in " + p + ": expected bool"},
      {R"({"active_profile": 5})", "Invalid config value for 'active_profile' in " + p + ": expected str or NoneType"},
      {R"({"profiles": []})", "Invalid config value for 'profiles' in " + p + ": expected dict"},
      {R"({"report_links": "x"})", "Invalid config value for 'report_links' in " + p + ": expected dict"},
      {R"({"profiles": {"a": "text"}})",
       "Invalid config value for 'profiles' in " + p + ": expected an object containing named objects"},
      {R"({"report_links": {"/r": 1}})",
       "Invalid config value for 'report_links' in " + p + ": expected an object containing named objects"},
      {R"({"profiles": {"dev": {"workspace_id": 12}}})",
       "Invalid config value for 'profiles'.'dev'.'workspace_id' in " + p + ": expected str or NoneType"},
      {R"({"report_links": {"/x/it's": {"report_id": true}}})",
       "Invalid config value for 'report_links'.\"/x/it's\".'report_id' in " + p + ": expected str or NoneType"},
  };
  for (const Case& c : cases) {
    write_config(c.content);
    EXPECT_EQ(message_of<CliConfigError>([] { get_config(); }), c.message) << c.content;
  }
}

TEST_F(CliConfigTest, NullActiveProfileAndUnlistedEntryFieldsAreAccepted) {
  write_config(R"({"active_profile": null, "profiles": {"a": {"other": 5, "model_id": null}}})");
  EXPECT_NO_THROW(get_config());
  Json raw = Json::parse(R"({"k": 1})");
  EXPECT_EQ(&_validate_config_object(raw, "/p"), &raw);
}

// ---- saving ------------------------------------------------------------------

TEST_F(CliConfigTest, DefaultRecordSerialisesToFiveKeys) {
  EXPECT_EQ(CliConfig{}.to_dict().dump(),
            R"({"debug":false,"quiet":false,"output":"auto","spinner":true,"allow_overlap":false})");
  save_config(std::make_shared<CliConfig>());
  EXPECT_EQ(read_file(config_file()),
            "{\n  \"debug\": false,\n  \"quiet\": false,\n  \"output\": \"auto\",\n  \"spinner\": true,\n"
            "  \"allow_overlap\": false\n}");
}

TEST_F(CliConfigTest, SaveCreatesTheFolderAndBecomesTheCachedObject) {
  env_.set("RAVOK_CONFIG", (tmp_ / "new" / "deeper" / "config.json").string());
  auto config = std::make_shared<CliConfig>();
  config->quiet = true;
  save_config(config);
  EXPECT_TRUE(fs::exists(tmp_ / "new" / "deeper" / "config.json"));
  EXPECT_EQ(get_config(), config);
}

TEST_F(CliConfigTest, WriteFailureKeepsTheCacheAndNamesTheFile) {
  auto original = get_config();
  write_file(tmp_ / "blocker", "file");
  env_.set("RAVOK_CONFIG", (tmp_ / "blocker" / "config.json").string());
  auto other = std::make_shared<CliConfig>();
  try {
    save_config(other);
    FAIL() << "saved under a file";
  } catch (const CliConfigError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Could not write config file " + (tmp_ / "blocker" / "config.json").string() + ": ", 0),
              0u)
        << e.what();
    EXPECT_TRUE(e.cause());
  }
  EXPECT_EQ(get_config(), original);
}

// ---- profiles ----------------------------------------------------------------

TEST_F(CliConfigTest, ProfileRecordConversionsAndSummary) {
  ConnectionProfile full{.report_path = "Sales.Report",
                         .workspace_name = "Finance",
                         .workspace_id = "w-1",
                         .model_name = "Model",
                         .description = "prod"};
  EXPECT_EQ(full.summary(), "Sales.Report | Finance/Model | (prod)");
  EXPECT_EQ(full.to_dict().dump(),
            R"({"report_path":"Sales.Report","workspace_name":"Finance","workspace_id":"w-1","model_name":"Model","description":"prod"})");
  EXPECT_EQ(ConnectionProfile::from_dict(full.to_dict()), full);

  EXPECT_EQ((ConnectionProfile{.workspace_name = "W", .model_name = "M"}).summary(), "W/M");
  EXPECT_EQ((ConnectionProfile{.model_name = "M"}).summary(), "(empty)");
  EXPECT_EQ(ConnectionProfile{}.summary(), "(empty)");
  ConnectionProfile empty_path{.report_path = "", .workspace_name = "W"};
  EXPECT_TRUE(empty_path.is_local());
  EXPECT_TRUE(empty_path.is_remote());
  EXPECT_EQ(empty_path.summary(), "W");
  EXPECT_EQ(empty_path.to_dict().dump(), R"({"report_path":"","workspace_name":"W"})");
  EXPECT_FALSE(ConnectionProfile{}.is_local());
  EXPECT_EQ(ConnectionProfile::from_dict(Json::parse(R"({"base_dir": "/b", "x": 1})")).base_dir, "/b");
}

TEST_F(CliConfigTest, SavingListingAndActivatingProfiles) {
  save_profile("dev", ConnectionProfile{.report_path = "Dev.Report"});
  save_profile("prod", ConnectionProfile{.report_path = "Prod.Report"});
  save_profile("dev", ConnectionProfile{.report_path = "Dev2.Report"});
  auto listed = list_profiles();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, "dev");
  EXPECT_EQ(listed[0].second.report_path, "Dev2.Report");
  EXPECT_EQ(listed[1].first, "prod");

  EXPECT_FALSE(get_active_connection());
  set_active_profile("prod");
  ASSERT_TRUE(get_active_connection());
  EXPECT_EQ(get_active_connection()->report_path, "Prod.Report");
  EXPECT_EQ(saved()["active_profile"], "prod");

  reset_cache();  // a new process sees the same
  EXPECT_EQ(get_active_connection()->report_path, "Prod.Report");

  set_active_profile("ghost");
  EXPECT_FALSE(get_active_connection());
  set_active_profile(std::nullopt);
  EXPECT_EQ(saved().count("active_profile"), 0u);
}

TEST_F(CliConfigTest, EmptyProfilesAreListedButNotUsable) {
  save_profile("blank", ConnectionProfile{});
  EXPECT_EQ(saved()["profiles"]["blank"], Json::object());
  auto listed = list_profiles();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].second, ConnectionProfile{});
  EXPECT_FALSE(get_profile("blank"));
  set_active_profile("blank");
  EXPECT_FALSE(get_active_connection());
}

TEST_F(CliConfigTest, RemovingProfiles) {
  save_profile("a", ConnectionProfile{.report_path = "A.Report"});
  set_active_profile("a");
  EXPECT_TRUE(remove_profile("a"));
  EXPECT_FALSE(get_config()->active_profile);
  Json file = saved();
  EXPECT_EQ(file.count("active_profile"), 0u);
  EXPECT_EQ(file.count("profiles"), 0u);

  const auto before = fs::last_write_time(config_file());
  const std::string bytes = read_file(config_file());
  EXPECT_FALSE(remove_profile("a"));
  EXPECT_EQ(read_file(config_file()), bytes);
  EXPECT_EQ(fs::last_write_time(config_file()), before);
}

TEST_F(CliConfigTest, RemovingAnotherProfileKeepsTheActiveOne) {
  save_profile("a", ConnectionProfile{.report_path = "A.Report"});
  save_profile("b", ConnectionProfile{.report_path = "B.Report"});
  set_active_profile("a");
  EXPECT_TRUE(remove_profile("b"));
  EXPECT_EQ(get_config()->active_profile, "a");
  EXPECT_FALSE(remove_profile("A"));  // names are exact
}

TEST_F(CliConfigTest, ProfileResavedFromARecordLosesUnknownFields) {
  write_config(R"({"profiles": {"p": {"report_path": "P.Report", "custom": 1}}})");
  set_active_profile("p");
  EXPECT_EQ(saved()["profiles"]["p"]["custom"], 1);
  save_profile("p", *get_profile("p"));
  EXPECT_EQ(saved()["profiles"]["p"].count("custom"), 0u);
}

// ---- set_config_value ----------------------------------------------------------

TEST_F(CliConfigTest, SetValueNormalisesTheKeyAndKeepsTheTypedText) {
  EXPECT_EQ(set_config_value("Allow-Overlap", "TRUE"), (std::pair<std::string, std::string>{"allow_overlap", "TRUE"}));
  EXPECT_TRUE(get_config()->allow_overlap);
  EXPECT_EQ(saved()["allow_overlap"], true);

  EXPECT_EQ(set_config_value("debug", "False").second, "False");
  EXPECT_FALSE(get_config()->debug);
  set_config_value("SPINNER", "false");
  EXPECT_FALSE(get_config()->spinner);
  set_config_value("quiet", "true");
  EXPECT_TRUE(get_config()->quiet);
}

TEST_F(CliConfigTest, SetValueRefusesWhatTheKeyCannotHold) {
  struct Case {
    std::string key, value, message;
  };
  const std::vector<Case> cases = {
      {"debug", "yes", "Invalid value 'yes' for debug: expected true or false"},
      {"debug", "null", "Invalid value 'null' for debug: expected true or false"},
      {"quiet", " true", "Invalid value ' true' for quiet: expected true or false"},
      {"spinner", "1", "Invalid value '1' for spinner: expected true or false"},
      {"output", "xml", "Invalid value 'xml' for output: expected auto, text, json or null"},
      {"output", " json", "Invalid value ' json' for output: expected auto, text, json or null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of<rom::ValueError>([&] { set_config_value(c.key, c.value); }), c.message);
  }
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_FALSE(get_config()->debug);
}

TEST_F(CliConfigTest, SetOutputAndActiveProfile) {
  EXPECT_EQ(set_config_value("output", "JSON").second, "JSON");
  EXPECT_EQ(get_config()->output, "json");
  EXPECT_EQ(set_config_value("output", "NULL").second, "null");
  EXPECT_FALSE(get_config()->output);
  EXPECT_EQ(saved().count("output"), 0u);
  reset_cache();
  EXPECT_EQ(get_config()->output, "auto");

  EXPECT_EQ(set_config_value("active_profile", "My Prof").second, "My Prof");
  EXPECT_EQ(get_config()->active_profile, "My Prof");
  EXPECT_FALSE(get_active_connection());
  EXPECT_EQ(set_config_value("active-profile", "Null").second, "null");
  EXPECT_FALSE(get_config()->active_profile);
}

TEST_F(CliConfigTest, UnknownKeysFailBeforeAnythingIsRead) {
  write_config("not json");
  const std::string valid = "Valid: active_profile, allow_overlap, debug, output, quiet, spinner";
  for (std::string key : {"profiles", "report_links", "Colour", "Report-Links"}) {
    EXPECT_EQ(message_of<rom::KeyError>([&] { set_config_value(key, "x"); }),
              "Unknown key '" + key + "'. " + valid);
  }
  EXPECT_EQ(read_file(config_file()), "not json");
}

TEST_F(CliConfigTest, ValidKeysTable) {
  ASSERT_EQ(VALID_KEYS.size(), 6u);
  EXPECT_EQ(VALID_KEYS[0].first, "debug");
  EXPECT_EQ(VALID_KEYS[0].second, "Enable debug logging to stderr (true/false)");
  EXPECT_EQ(VALID_KEYS[2].second, "Default output format: auto, text, json");
  EXPECT_EQ(VALID_KEYS[5].second, "Active connection profile (set via ravok connect)");
}

TEST_F(CliConfigTest, FailedSaveKeepsTheChangeInMemoryOnly) {
  auto config = get_config();
  write_file(tmp_ / "blocker", "file");
  env_.set("RAVOK_CONFIG", (tmp_ / "blocker" / "config.json").string());
  EXPECT_THROW(set_config_value("debug", "true"), CliConfigError);
  EXPECT_TRUE(get_config()->debug);
}

}  // namespace
}  // namespace ravok::core
