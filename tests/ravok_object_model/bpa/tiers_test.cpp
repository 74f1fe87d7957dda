#include "ravok_object_model/bpa/tiers.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "bpa_test_helpers.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "support/test_support.hpp"

namespace {

namespace bpa = ravok_object_model::bpa;
namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using bpa_test::expect_throw_msg;

constexpr const char* kBuiltin = R"([
  {"ID": "B1", "Expression": "builtin"},
  {"ID": "B2", "Expression": "builtin"},
  {"ID": "B3", "Expression": "builtin"}
])";

const char* kRuleA = R"({"ID": "A", "Name": "A", "Category": "C", "Severity": 2, "Scope": "Visual", "Expression": "x"})";

bpa::BpaRules rules_of(std::initializer_list<const char*> ids) {
  bpa::BpaRules rules;
  for (const char* id : ids) {
    rules.push_back(std::make_shared<const bpa::BpaRule>(id, id, "C", 2, bpa::RuleScope::VISUAL, "x"));
  }
  return rules;
}

class Tiers : public ::testing::Test {
protected:
  void SetUp() override {
    env_.set("RAVOK_DATA_DIR", (tmp_ / "data").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    ravok_test::write_file(tmp_ / "data" / "bpa" / "builtin_rules.json", kBuiltin);
    fs::create_directories(report_ / "definition");
  }

  fs::path bpa_file() const { return report_ / "definition" / ".bpa.json"; }

  // id:expression of each merged rule, with "!" for a disabled one.
  static std::vector<std::string> describe(const bpa::BpaRules& rules) {
    std::vector<std::string> out;
    for (const auto& rule : rules) out.push_back(rule->id + ":" + rule->expression + (rule->enabled ? "" : "!"));
    return out;
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
  fs::path report_ = tmp_ / "Sales.Report";
};

TEST_F(Tiers, PathsOfTheTwoFiles) {
  EXPECT_TRUE(bpa::user_rules_path().string().starts_with((tmp_ / "config").string()));
  EXPECT_EQ(bpa::user_rules_path(), core::get_app_paths().config_dir / "bpa-rules.json");
  EXPECT_EQ(bpa::report_rules_path(report_), report_ / "definition" / ".bpa.json");
}

TEST_F(Tiers, MergeKeepsFirstPlacesAndLastRules) {
  EXPECT_EQ(describe(bpa::load_tiered_rules(report_)),
            (std::vector<std::string>{"B1:builtin", "B2:builtin", "B3:builtin"}));

  ravok_test::write_file(bpa::user_rules_path(), R"([
    {"ID": "U1", "Expression": "user"},
    {"ID": "B2", "Expression": "user"},
    {"ID": "U1", "Expression": "user-again"}
  ])");
  ravok_test::write_file(bpa_file(), R"({"rules": [
    {"ID": "P1", "Expression": "report"},
    {"ID": "B1", "Expression": "report", "Enabled": false},
    {"ID": "B3", "Expression": "report", "Scope": "Pages"}
  ]})");
  core::ScopedWarningCapture capture;
  EXPECT_EQ(describe(bpa::load_tiered_rules(report_)),
            (std::vector<std::string>{"B1:report!", "B2:user", "B3:builtin", "U1:user-again", "P1:report"}));
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_TRUE(capture.messages().front().starts_with("[BPA] Skipping invalid rule 'B3': Unknown scope 'pages'"));
  EXPECT_EQ(describe(bpa::load_tiered_rules()),
            (std::vector<std::string>{"B1:builtin", "B2:user", "B3:builtin", "U1:user-again"}));
}

TEST_F(Tiers, TieredRulesWithoutAReportNeverReadTheReportFile) {
  ravok_test::write_file(bpa_file(), "{not json");
  EXPECT_EQ(bpa::load_tiered_rules().size(), 3u);
  EXPECT_THROW(bpa::load_tiered_rules(report_), core::JSONDecodeError);
  EXPECT_THROW(bpa::load_report_rules(report_), core::JSONDecodeError);
}

TEST_F(Tiers, SaveUserRulesCreatesTheFolder) {
  bpa::save_user_rules(rules_of({"A"}));
  EXPECT_EQ(describe(bpa::load_user_rules()), std::vector<std::string>{"A:x"});
}

TEST_F(Tiers, MalformedReportFileIsRefusedAndLeftAsItIs) {
  for (const std::string content : {"{not json", "\"a text\"", "{\"rules\": 5}", "\xEF\xBB\xBF[1, "}) {
    ravok_test::write_file(bpa_file(), content);
    EXPECT_TRUE(bpa::load_report_ignore_list(report_).empty());
    EXPECT_ANY_THROW(bpa::save_report_rules(report_, rules_of({"A"})));
    EXPECT_ANY_THROW(bpa::save_report_ignore_list(report_, {"A"}));
    EXPECT_ANY_THROW(bpa::save_report_rules(report_, {}));
    EXPECT_ANY_THROW(bpa::save_report_ignore_list(report_, {}));
    EXPECT_EQ(ravok_test::read_file(bpa_file()), content);
  }
  ravok_test::write_file(bpa_file(), "{not json");
  try {
    bpa::save_report_rules(report_, rules_of({"A"}));
    FAIL() << "expected the reader's error";
  } catch (const core::JSONDecodeError& error) {
    EXPECT_EQ(std::string(error.what()),
              bpa_file().string() + ": Expecting property name enclosed in double quotes: line 1 column 2 (char 1)");
  }
  ravok_test::write_file(bpa_file(), "\"a text\"");
  expect_throw_msg<core::TypeError>([&] { bpa::save_report_ignore_list(report_, {"A"}); },
                                    "Expected list or dict, got str");
}

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file
  std::vector<std::string> ids;       // rules to save, or ignore ids
  std::optional<std::string> after;   // nullopt: no file
};

void check_write(const fs::path& file, const WriteCase& c, const std::function<void()>& write) {
  SCOPED_TRACE(c.name);
  std::error_code ec;
  fs::remove(file, ec);
  if (c.before) ravok_test::write_file(file, *c.before);
  write();
  ASSERT_EQ(fs::exists(file), c.after.has_value());
  if (!c.after) return;
  const std::string text = ravok_test::read_file(file);
  EXPECT_EQ(text, core::dumps_json(Json::parse(*c.after)) + "\n");
}

TEST_F(Tiers, SaveReportRules) {
  const std::string a = kRuleA;
  const std::vector<WriteCase> cases{
      {"nothing to write, no file", std::nullopt, {}, std::nullopt},
      {"new file", std::nullopt, {"A"}, R"({"rules": [)" + a + "]}"},
      {"last rule removed", R"({"rules": [)" + a + "]}", {}, std::nullopt},
      {"ignore list kept unsorted", R"({"rules": [], "ignore": ["B", "A"]})", {},
       R"({"rules": [], "ignore": ["B", "A"]})"},
      {"rules replaced in place, other members kept", R"({"note": "keep", "rules": [1], "ignore": ["Z"]})", {"A"},
       R"({"note": "keep", "rules": [)" + a + R"(, 1], "ignore": ["Z"]})"},
      {"array form converted, unreadable entry kept", R"([{"ID": "X"}, {"ID": "Old", "Expression": "y"}])", {"A"},
       R"({"rules": [)" + a + R"(, {"ID": "X"}]})"},
      {"rules member added first", R"({"ignore": ["B"]})", {"A"}, R"({"rules": [)" + a + R"(], "ignore": ["B"]})"},
  };
  for (const WriteCase& c : cases) {
    bpa::BpaRules rules;
    for (const std::string& id : c.ids) {
      rules.push_back(std::make_shared<const bpa::BpaRule>(id, id, "C", 2, bpa::RuleScope::VISUAL, "x"));
    }
    check_write(bpa_file(), c, [&] { bpa::save_report_rules(report_, rules); });
  }
}

TEST_F(Tiers, SaveReportIgnoreList) {
  const std::string a = kRuleA;
  const std::vector<WriteCase> cases{
      {"sorted without duplicates", std::nullopt, {"B", "A", "B"}, R"({"ignore": ["A", "B"]})"},
      {"array form converted", "[" + a + "]", {"C"}, R"({"rules": [)" + a + R"(], "ignore": ["C"]})"},
      {"ignore keeps its place", R"({"ignore": ["A"], "rules": [1]})", {"B"}, R"({"ignore": ["B"], "rules": [1]})"},
      {"emptied list removed, rest kept", R"({"rules": [1], "x": 1, "ignore": ["A"]})", {},
       R"({"rules": [1], "x": 1})"},
      {"nothing left", R"({"rules": [], "ignore": ["A"]})", {}, std::nullopt},
      {"nothing to write, no file", std::nullopt, {}, std::nullopt},
      {"other members keep the file", R"({"rules": [], "note": "x", "ignore": ["A"]})", {},
       R"({"rules": [], "note": "x"})"},
  };
  for (const WriteCase& c : cases) {
    check_write(bpa_file(), c, [&] { bpa::save_report_ignore_list(report_, c.ids); });
  }
}

TEST_F(Tiers, IgnoreListReader) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {R"({"ignore": "A"})", {}},
      {R"({"ignore": ["A", 1, "A"]})", {"A", "1", "A"}},
      {R"([{"ID": "A", "Expression": "x"}])", {}},
      {R"({"rules": []})", {}},
  };
  for (const auto& [content, ids] : cases) {
    ravok_test::write_file(bpa_file(), content);
    EXPECT_EQ(bpa::load_report_ignore_list(report_), ids) << content;
  }
  fs::remove(bpa_file());
  EXPECT_TRUE(bpa::load_report_ignore_list(report_).empty());
}

TEST_F(Tiers, ReportWritersNeedTheDefinitionFolder) {
  const fs::path missing = tmp_ / "Missing.Report";
  expect_throw_msg<core::FileNotFoundError>(
      [&] { bpa::save_report_rules(missing, rules_of({"A"})); },
      "[Errno 2] No such file or directory: '" + bpa::report_rules_path(missing).string() + "'");
  EXPECT_THROW(bpa::save_report_ignore_list(missing, {"A"}), core::FileNotFoundError);
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Tiers, RulesSurviveARoundTripThroughTheReportFile) {
  bpa::save_report_ignore_list(report_, {"Z"});
  bpa::BpaRules rules = rules_of({"A", "B"});
  bpa::save_report_rules(report_, rules);
  bpa::BpaRules loaded = bpa::load_report_rules(report_);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(*loaded[0], *rules[0]);
  EXPECT_EQ(*loaded[1], *rules[1]);
  EXPECT_EQ(bpa::load_report_ignore_list(report_), std::vector<std::string>{"Z"});
  for (const auto& entry : fs::directory_iterator(report_ / "definition")) {
    EXPECT_EQ(entry.path().filename(), ".bpa.json");
  }
}

}  // namespace
