#include "ravok_object_model/bpa/rule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <variant>

#include "bpa_test_helpers.hpp"
#include "ravok_object_model/bpa/expression.hpp"
#include "ravok_object_model/bpa/expression_syntax.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/fake_http.hpp"
#include "support/test_support.hpp"

namespace {

namespace bpa = ravok_object_model::bpa;
namespace core = ravok_object_model::core;
namespace http = ravok_object_model::core::http;
using ravok_object_model::Json;
using bpa::RuleScope;
using bpa_test::expect_throw_msg;

bpa::BpaRule make_rule(std::string id = "R1", RuleScope scope = RuleScope::VISUAL) {
  return bpa::BpaRule(id, "Rule " + id, "Layout", 2, scope, "is_hidden == true");
}

// ---------------------------------------------------------------- rule model

TEST(RuleModel, SeverityLabels) {
  EXPECT_EQ(bpa::label(1), "info");
  EXPECT_EQ(bpa::label(2), "warning");
  EXPECT_EQ(bpa::label(3), "error");
  EXPECT_EQ(bpa::label(bpa::Severity::ERROR), "error");
  EXPECT_EQ(bpa::label(4), "severity-4");
  EXPECT_EQ(bpa::label(-1), "severity--1");
}

TEST(RuleModel, ConstructorRefusesSeveritiesOutsideTheScale) {
  for (int severity : {4, 0, -1}) {
    expect_throw_msg<core::ValueError>(
        [&] { bpa::BpaRule("R", "R", "C", severity, RuleScope::VISUAL, "x"); },
        "Invalid severity '" + std::to_string(severity) + "'. Valid severities: 1, 2, 3");
  }
  // Nothing else is checked.
  bpa::BpaRule odd("", "", "", 1, RuleScope::NONE, "");
  EXPECT_EQ(odd.scope_names(), std::vector<std::string>{});
}

TEST(RuleModel, HasFixIgnoresBlankExpressions) {
  struct Case {
    std::optional<std::string> fix;
    bool has_fix;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, false},
                                         {"", false},
                                         {" \t\n ", false},
                                         {"\u3000", false},
                                         {"  title.show = true  ", true}}) {
    bpa::BpaRule rule = make_rule();
    rule.fix_expression = c.fix;
    EXPECT_EQ(rule.has_fix(), c.has_fix) << (c.fix ? *c.fix : "<absent>");
  }
  bpa::BpaRule blanks = make_rule();
  blanks.fix_expression = "   ";
  EXPECT_EQ(blanks.to_dict().at("FixExpression"), "   ");
}

TEST(RuleModel, ScopeNamesFollowTheMapOrder) {
  EXPECT_EQ(make_rule("R", RuleScope::VISUAL | RuleScope::PAGE).scope_names(),
            (std::vector<std::string>{"Page", "Visual"}));
  RuleScope all = RuleScope::REPORT | RuleScope::PAGE | RuleScope::VISUAL | RuleScope::FILTER |
                  RuleScope::BOOKMARK | RuleScope::MEASURE | RuleScope::VISUAL_CALCULATION | RuleScope::THEME;
  EXPECT_EQ(make_rule("R", all).to_dict().at("Scope"),
            "Report, Page, Visual, Filter, Bookmark, Measure, VisualCalculation, Theme");
  EXPECT_EQ(make_rule("R", RuleScope::NONE).to_dict().at("Scope"), "");
}

TEST(RuleModel, InterpolateDescription) {
  struct Case {
    std::optional<std::string> description;
    bpa::RuleMap context;
    Json params;
    std::string expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, {{"name", "card_01"}}, Json::object(), "Rule R1"},
      {"", {{"name", "card_01"}}, Json::object(), "Rule R1"},
      {"%name% is hidden (%name%)", {{"name", "card_01"}}, Json::object(), "card_01 is hidden (card_01)"},
      {"Limit %max%", {{"max", 3}}, Json{{"max", 5}}, "Limit 3"},
      {"Limit %max%", {}, Json{{"max", 5}}, "Limit 5"},
      {"Limit %max%", {}, Json::object(), "Limit %max%"},
      {"%a% %b% %c% 100%", {{"a", true}, {"b", 2.0}, {"c", 7}}, Json::object(), "True 2.0 7 100%"},
      {"Allowed: %types%", {}, Json{{"types", {"a", "b"}}}, "Allowed: ['a', 'b']"},
      // A value holding a later key's placeholder is filled in turn.
      {"%a%", {{"a", "%b%"}, {"b", "x"}}, Json::object(), "x"},
  };
  for (const Case& c : cases) {
    bpa::BpaRule rule = make_rule();
    rule.description = c.description;
    rule.params = c.params;
    EXPECT_EQ(rule.interpolate_description(c.context), c.expected) << c.expected;
  }
}

TEST(RuleModel, ToDictWritesOnlyWhatIsSet) {
  bpa::BpaRule rule = make_rule();
  EXPECT_EQ(rule.to_dict(), Json::parse(R"({"ID": "R1", "Name": "Rule R1", "Category": "Layout", "Severity": 2,
      "Scope": "Visual", "Expression": "is_hidden == true"})"));
  rule.fix_expression = "x = 1";
  rule.description = "d";
  rule.learn_more_url = "https://example.test/r1";
  rule.tags = {"cleanup"};
  rule.params = Json{{"max", 3}};
  rule.enabled = false;
  const Json full = rule.to_dict();
  std::vector<std::string> keys;
  for (const auto& [key, value] : full.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ID", "Name", "Category", "Severity", "Scope", "Expression",
                                            "FixExpression", "Description", "LearnMoreUrl", "Tags", "Params",
                                            "Enabled"}));
  EXPECT_EQ(full.at("Enabled"), false);
}

// ------------------------------------------------------------- entry reader

struct EntryCase {
  const char* entry;
  // The rule's to_dict when the entry reads, or the whole skip message.
  const char* rule_or_message;
};

class EntryReader : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryReader, ReadsOrSkips) {
  const EntryCase& c = GetParam();
  bpa::ParsedRules parsed = bpa::parse_rules_data(Json::array({Json::parse(c.entry)}));
  const std::string expected = c.rule_or_message;
  if (expected.starts_with("Skipping")) {
    EXPECT_TRUE(parsed.rules.empty());
    EXPECT_EQ(parsed.messages, std::vector<std::string>{expected});
    ASSERT_EQ(parsed.rejected.size(), 1u);
    EXPECT_EQ(parsed.rejected.front(), Json::parse(c.entry));
  } else {
    ASSERT_EQ(parsed.rules.size(), 1u) << (parsed.messages.empty() ? "" : parsed.messages.front());
    EXPECT_EQ(parsed.rules.front()->to_dict(), Json::parse(expected));
    EXPECT_TRUE(parsed.messages.empty());
  }
}

#define VALID_SCOPES "report, page, visual, filter, bookmark, measure, visual_calculation, visualcalculation, theme"
#define BASE(extra) \
  R"({"ID": "R", "Name": "R", "Category": "Uncategorized", "Severity": 2, "Scope": "Visual", "Expression": "x")" extra "}"

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryReader,
    ::testing::Values(
        EntryCase{R"({"ID": "R1", "id": "R2", "Expression": "x"})",
                  R"({"ID": "R1", "Name": "R1", "Category": "Uncategorized", "Severity": 2, "Scope": "Visual",
                      "Expression": "x"})"},
        EntryCase{R"({"ID": null, "id": "R2", "expression": "x"})",
                  R"({"ID": "R2", "Name": "R2", "Category": "Uncategorized", "Severity": 2, "Scope": "Visual",
                      "Expression": "x"})"},
        EntryCase{R"({"id": "R", "name": "N", "category": "C", "severity": 3, "scope": "visual, page",
                      "expression": "e", "fix_expression": "a = 1", "description": "d", "learn_more_url": "u",
                      "tags": ["t"], "params": {"p": 1}, "enabled": false})",
                  R"({"ID": "R", "Name": "N", "Category": "C", "Severity": 3, "Scope": "Page, Visual",
                      "Expression": "e", "FixExpression": "a = 1", "Description": "d", "LearnMoreUrl": "u",
                      "Tags": ["t"], "Params": {"p": 1}, "Enabled": false})"},
        EntryCase{R"({"ID": 12, "Expression": "x", "Description": "", "FixExpression": null})",
                  R"({"ID": "12", "Name": "12", "Category": "Uncategorized", "Severity": 2, "Scope": "Visual",
                      "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Category": ""})",
                  R"({"ID": "R", "Name": "R", "Category": "", "Severity": 2, "Scope": "Visual", "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Category": null})", BASE("")},
        // Severity
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": "3"})",
                  R"({"ID": "R", "Name": "R", "Category": "Uncategorized", "Severity": 3, "Scope": "Visual",
                      "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": 3.7})",
                  R"({"ID": "R", "Name": "R", "Category": "Uncategorized", "Severity": 3, "Scope": "Visual",
                      "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": " +1 "})",
                  R"({"ID": "R", "Name": "R", "Category": "Uncategorized", "Severity": 1, "Scope": "Visual",
                      "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": true})",
                  R"({"ID": "R", "Name": "R", "Category": "Uncategorized", "Severity": 1, "Scope": "Visual",
                      "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": "high"})",
                  "Skipping invalid rule 'R': invalid literal for int() with base 10: 'high'"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": [3]})",
                  "Skipping invalid rule 'R': int() argument must be a string, a bytes-like object or a real "
                  "number, not 'list'"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": 0})",
                  "Skipping invalid rule 'R': Invalid severity '0'. Valid severities: 1, 2, 3"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": false})",
                  "Skipping invalid rule 'R': Invalid severity '0'. Valid severities: 1, 2, 3"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": 0.5})",
                  "Skipping invalid rule 'R': Invalid severity '0'. Valid severities: 1, 2, 3"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": 4})",
                  "Skipping invalid rule 'R': Invalid severity '4'. Valid severities: 1, 2, 3"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Severity": "99999999999999999999"})",
                  "Skipping invalid rule 'R': Invalid severity '99999999999999999999'. Valid severities: 1, 2, 3"},
        // Scope
        EntryCase{R"({"ID": "R", "Expression": "x", "Scope": "visual,page,Page"})",
                  R"({"ID": "R", "Name": "R", "Category": "Uncategorized", "Severity": 2, "Scope": "Page, Visual",
                      "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Scope": "visual_calculation"})",
                  R"({"ID": "R", "Name": "R", "Category": "Uncategorized", "Severity": 2,
                      "Scope": "VisualCalculation", "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Scope": "VisualCalculation"})",
                  R"({"ID": "R", "Name": "R", "Category": "Uncategorized", "Severity": 2,
                      "Scope": "VisualCalculation", "Expression": "x"})"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Scope": null})", BASE("")},
        EntryCase{R"({"ID": "R1", "Expression": "x", "Scope": "Pages"})",
                  "Skipping invalid rule 'R1': Unknown scope 'pages'. Valid scopes: " VALID_SCOPES},
        EntryCase{R"({"ID": "R", "Expression": "x", "Scope": "Visual,"})",
                  "Skipping invalid rule 'R': Unknown scope ''. Valid scopes: " VALID_SCOPES},
        EntryCase{R"({"ID": "R", "Expression": "x", "Scope": ""})",
                  "Skipping invalid rule 'R': Unknown scope ''. Valid scopes: " VALID_SCOPES},
        EntryCase{R"({"ID": "R", "Expression": "x", "Scope": ["Page"]})",
                  "Skipping invalid rule 'R': Unknown scope '['page']'. Valid scopes: " VALID_SCOPES},
        // Tags
        EntryCase{R"({"ID": "R", "Expression": "x", "Tags": "a, b"})",
                  "Skipping invalid rule 'R': 'tags' must be a list, got string 'a, b'. Use [\"tag1\", \"tag2\"] "
                  "instead of \"tag1, tag2\""},
        EntryCase{R"({"ID": "R", "Expression": "x", "Tags": ""})", BASE("")},
        EntryCase{R"({"ID": "R", "Expression": "x", "Tags": [1, "x"]})", BASE(R"(, "Tags": ["1", "x"])")},
        EntryCase{R"({"ID": "R", "Expression": "x", "Tags": {"a": 1, "b": 2}})", BASE(R"(, "Tags": ["a", "b"])")},
        EntryCase{R"({"ID": "R", "Expression": "x", "Tags": 5})",
                  "Skipping invalid rule 'R': 'tags' must be a list, got int 5"},
        // Params
        EntryCase{R"({"ID": "R", "Expression": "x", "Params": null})", BASE("")},
        EntryCase{R"({"ID": "R", "Expression": "x", "Params": []})", BASE("")},
        EntryCase{R"({"ID": "R", "Expression": "x", "Params": [["max", 3], ["min", 1]]})",
                  BASE(R"(, "Params": {"max": 3, "min": 1})")},
        EntryCase{R"({"ID": "R", "Expression": "x", "Params": "abc"})",
                  "Skipping invalid rule 'R': 'params' must be an object or a list of [key, value] pairs, got str "
                  "'abc'"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Params": [["a", 1, 2]]})",
                  "Skipping invalid rule 'R': 'params' list element #0 must be a [key, value] pair, got ['a', 1, 2]"},
        // Enabled
        EntryCase{R"({"ID": "R", "Expression": "x", "Enabled": null})", BASE(R"(, "Enabled": false)")},
        EntryCase{R"({"ID": "R", "Expression": "x", "Enabled": 0})", BASE(R"(, "Enabled": false)")},
        EntryCase{R"({"ID": "R", "Expression": "x", "Enabled": false, "enabled": true})",
                  BASE(R"(, "Enabled": false)")},
        EntryCase{R"({"ID": "R", "Expression": "x", "enabled": "false"})",
                  "Skipping invalid rule 'R': 'enabled' must be a boolean, got string 'false'. Use true/false (no "
                  "quotes) in JSON"},
        EntryCase{R"({"ID": "R", "Expression": "x", "Enabled": ""})",
                  "Skipping invalid rule 'R': 'enabled' must be a boolean, got string ''. Use true/false (no "
                  "quotes) in JSON"},
        // Required fields and shown ids
        EntryCase{R"({"id": 7})", "Skipping invalid rule '7': Rule '7' missing required 'Expression' field"},
        EntryCase{R"({"ID": null, "id": "R1"})",
                  "Skipping invalid rule 'None': Rule 'R1' missing required 'Expression' field"},
        EntryCase{R"({"ID": "", "Expression": "x"})", "Skipping invalid rule '': Rule missing required 'ID' field"},
        EntryCase{R"({"Expression": "x"})", "Skipping invalid rule '<unknown>': Rule missing required 'ID' field"},
        EntryCase{R"("abc")", "Skipping invalid rule '<unknown>': Rule entry must be an object, got str"}));

TEST(RuleFiles, TopLevelShapes) {
  bpa::ParsedRules mixed = bpa::parse_rules_data(
      Json::parse(R"([{"ID": "A", "Expression": "x"}, "abc", {"ID": "A", "Expression": "y"}])"));
  ASSERT_EQ(mixed.rules.size(), 2u);
  EXPECT_EQ(mixed.rules[0]->expression, "x");
  EXPECT_EQ(mixed.rules[1]->expression, "y");
  EXPECT_EQ(mixed.messages.size(), 1u);

  bpa::ParsedRules lone = bpa::parse_rules_data(Json::parse(R"({"ID": "A", "Expression": "x"})"));
  EXPECT_TRUE(lone.rules.empty());
  EXPECT_TRUE(lone.messages.empty());

  bpa::ParsedRules with_ignore =
      bpa::parse_rules_data(Json::parse(R"({"rules": [{"ID": "A", "Expression": "x"}], "ignore": ["B"]})"));
  EXPECT_EQ(with_ignore.rules.size(), 1u);

  const std::vector<std::pair<const char*, const char*>> refused{
      {"null", "NoneType"}, {"\"s\"", "str"}, {"1", "int"}, {"1.5", "float"}, {"true", "bool"}};
  for (const auto& [text, kind] : refused) {
    expect_throw_msg<core::TypeError>([&] { bpa::parse_rules_data(Json::parse(text)); },
                                      std::string("Expected list or dict, got ") + kind);
  }
  expect_throw_msg<core::TypeError>([] { bpa::parse_rules_data(Json::parse(R"({"rules": "x"})")); },
                                    "Expected list for 'rules', got str");
}

TEST(RuleFiles, TextReaderWarnsAndAcceptsNonFiniteNumbers) {
  core::ScopedWarningCapture capture;
  bpa::BpaRules rules = bpa::parse_rules(
      R"([{"ID": "A", "Expression": "x", "Params": {"limit": NaN, "top": Infinity}}, {"ID": "B"}])");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_TRUE(std::isnan(rules[0]->params.at("limit").get<double>()));
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"[BPA] Skipping invalid rule 'B': Rule 'B' missing required 'Expression' field"});
  EXPECT_THROW(bpa::parse_rules("\xEF\xBB\xBF[]"), core::JSONDecodeError);
  // A non-finite severity cannot be a rule.
  bpa::parse_rules(R"([{"ID": "S", "Expression": "x", "Severity": NaN}])");
  EXPECT_EQ(capture.messages().back(), "[BPA] Skipping invalid rule 'S': cannot convert float NaN to integer");
}

TEST(RuleFiles, FileReaderTakesABomAndRefusesNaN) {
  ravok_test::TempDir tmp;
  ravok_test::write_file(tmp / "bom.json", "\xEF\xBB\xBF[{\"ID\": \"A\", \"Expression\": \"x\"}, 5]");
  core::ScopedWarningCapture capture;
  EXPECT_EQ(bpa::load_rules(tmp / "bom.json").size(), 1u);
  EXPECT_EQ(capture.messages(), std::vector<std::string>{
                                    "[BPA] Skipping invalid rule '<unknown>': Rule entry must be an object, got int"});
  ravok_test::write_file(tmp / "nan.json", R"([{"ID": "A", "Expression": "x", "Params": {"n": NaN}}])");
  EXPECT_THROW(bpa::load_rules(tmp / "nan.json"), core::JSONDecodeError);
  EXPECT_THROW(bpa::load_rules(tmp / "missing.json"), core::FileNotFoundError);
}

TEST(RuleFiles, SaveThenLoadGivesEqualRules) {
  ravok_test::TempDir tmp;
  bpa::BpaRule first = make_rule("A", RuleScope::PAGE | RuleScope::VISUAL);
  first.description = "Größe %name%";
  first.tags = {"x", "y"};
  first.params = Json{{"max", 3}, {"names", {"a"}}};
  first.fix_expression = "title.show = true";
  bpa::BpaRule second = make_rule("B", RuleScope::VISUAL_CALCULATION | RuleScope::THEME);
  second.enabled = false;
  const bpa::BpaRules rules{std::make_shared<const bpa::BpaRule>(first),
                            std::make_shared<const bpa::BpaRule>(second)};
  bpa::save_rules(rules, tmp / "rules.json");
  const std::string text = ravok_test::read_file(tmp / "rules.json");
  EXPECT_NE(text.find("\"Description\": \"Größe %name%\""), std::string::npos);
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"ID\": \"A\",\n"));
  EXPECT_TRUE(text.ends_with("}\n]\n"));
  bpa::BpaRules loaded = bpa::load_rules(tmp / "rules.json");
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(*loaded[0], first);
  EXPECT_EQ(*loaded[1], second);

  bpa::save_rules({}, tmp / "empty.json");
  EXPECT_EQ(ravok_test::read_file(tmp / "empty.json"), "[]\n");

  expect_throw_msg<core::FileNotFoundError>(
      [&] { bpa::save_rules(rules, tmp / "no" / "rules.json"); },
      "[Errno 2] No such file or directory: '" + (tmp / "no" / "rules.json").string() + "'");
  EXPECT_FALSE(std::filesystem::exists(tmp / "no"));
}

TEST(RuleFiles, IsUrl) {
  EXPECT_TRUE(bpa::_is_url("http://host/rules.json"));
  EXPECT_TRUE(bpa::_is_url("https://host/rules.json"));
  EXPECT_FALSE(bpa::_is_url("HTTPS://host/rules.json"));
  EXPECT_FALSE(bpa::_is_url("rules.json"));
}

// ------------------------------------------------------------------ address

// Serves one body and records how much of it was read and whether the answer
// was closed.
class CountingTransport : public http::Transport {
public:
  struct State {
    int status = 200;
    std::string body;
    std::size_t bytes_read = 0;
    bool closed = false;
    int requests = 0;
    std::optional<http::RequestOptions> options;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  std::unique_ptr<http::Session> open_session() override { return std::make_unique<CountingSession>(state); }

private:
  class CountingResponse : public http::Response {
  public:
    explicit CountingResponse(std::shared_ptr<State> state) : state_(std::move(state)) {}
    int status_code() const override { return state_->status; }
    const http::Headers& headers() const override { return headers_; }
    std::string read_chunk(std::size_t max_bytes) override {
      std::string piece = state_->body.substr(state_->bytes_read, max_bytes);
      state_->bytes_read += piece.size();
      return piece;
    }
    void close() noexcept override { state_->closed = true; }

  private:
    std::shared_ptr<State> state_;
    http::Headers headers_;
  };
  class CountingSession : public http::Session {
  public:
    explicit CountingSession(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::unique_ptr<http::Response> get(const std::string&, const http::RequestOptions& options) override {
      ++state_->requests;
      state_->options = options;
      return std::make_unique<CountingResponse>(state_);
    }
    void close() noexcept override {}

  private:
    std::shared_ptr<State> state_;
  };
};

class RuleAddress : public ::testing::Test {
protected:
  std::shared_ptr<CountingTransport> transport_ = std::make_shared<CountingTransport>();
  ravok_test::ScopedDefaultTransport scoped_{transport_};
  CountingTransport::State& state() { return *transport_->state; }
  void serve(std::string body, int status = 200) {
    state().body = std::move(body);
    state().status = status;
    state().bytes_read = 0;
    state().closed = false;
  }
};

TEST_F(RuleAddress, RefusesOtherSchemesBeforeFetching) {
  for (const auto& [url, scheme] : std::vector<std::pair<std::string, std::string>>{
           {"file:///C:/rules.json", "file"}, {"C:\\rules.json", "c"}, {"rules.json", ""}, {"ftp://h/r", "ftp"}}) {
    expect_throw_msg<core::ValueError>([&] { bpa::load_rules_from_url(url); },
                                       "Only http/https URLs are supported, got '" + scheme + "'");
  }
  EXPECT_EQ(state().requests, 0);
}

TEST_F(RuleAddress, PlainHttpIsWarnedAboutAndFetched) {
  serve(R"({"rules": [{"ID": "A", "Expression": "x"}, {"ID": "B"}]})");
  core::ScopedWarningCapture capture;
  bpa::BpaRules rules = bpa::load_rules_from_url("HTTP://rules.example.test/r.json");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{
                "Loading BPA rules over plain HTTP is insecure: HTTP://rules.example.test/r.json. Use HTTPS.",
                "[BPA] Skipping invalid rule 'B': Rule 'B' missing required 'Expression' field"}));
  ASSERT_TRUE(state().options);
  EXPECT_EQ(state().options->timeout, std::chrono::seconds(15));
  EXPECT_TRUE(state().closed);
}

TEST_F(RuleAddress, ReadsNoMoreThanTheCapThenCloses) {
  // A complete document within the cap, then a megabyte of junk that would
  // fail the parse were it read.
  std::string body = "[]";
  body.resize(bpa::MAX_RULES_RESPONSE_BYTES, ' ');
  body += std::string(std::size_t{6} * 1024 * 1024 - body.size(), 'x');
  serve(body);
  core::ScopedWarningCapture capture;
  EXPECT_TRUE(bpa::load_rules_from_url("https://rules.example.test/r.json").empty());
  EXPECT_EQ(state().bytes_read, 5242880u);
  EXPECT_TRUE(state().closed);
  EXPECT_TRUE(capture.messages().empty());
}

TEST_F(RuleAddress, CutDocumentsAndBadAnswersFail) {
  serve("[" + std::string(std::size_t{6} * 1024 * 1024, ' ') + "]");
  EXPECT_THROW(bpa::load_rules_from_url("https://h/r.json"), core::JSONDecodeError);
  EXPECT_EQ(state().bytes_read, 5242880u);

  for (const auto& [status, message] : std::vector<std::pair<int, std::string>>{
           {404, "404 Client Error"}, {503, "503 Server Error"}, {302, "302 Unexpected Status"}}) {
    serve("[]", status);
    expect_throw_msg<http::HttpStatusError>([] { bpa::load_rules_from_url("https://h/r.json"); }, message);
    EXPECT_TRUE(state().closed);
  }
  serve("[\"\xff\"]");
  EXPECT_THROW(bpa::load_rules_from_url("https://h/r.json"), core::UnicodeDecodeError);
  serve("\xEF\xBB\xBF[]");
  EXPECT_THROW(bpa::load_rules_from_url("https://h/r.json"), core::JSONDecodeError);
  serve(R"([{"ID": "A", "Expression": "x", "Params": {"n": -Infinity}}])");
  EXPECT_EQ(bpa::load_rules_from_url("https://h/r.json").size(), 1u);
}

// ------------------------------------------------------------ built-in set

class BuiltinRules : public ::testing::Test {
protected:
  void SetUp() override { env_.set("RAVOK_DATA_DIR", ravok_test::data_dir().string()); }
  ravok_test::ScopedEnv env_;
};

TEST_F(BuiltinRules, EveryRuleLoadsAndCompiles) {
  core::ScopedWarningCapture capture;
  bpa::BpaRules rules = bpa::load_builtin_rules();
  EXPECT_TRUE(capture.messages().empty());
  std::set<std::string> ids;
  bool performance = false;
  for (const bpa::BpaRulePtr& rule : rules) {
    EXPECT_TRUE(ids.insert(rule->id).second) << "duplicate id " << rule->id;
    EXPECT_NO_THROW(bpa::compile_expression(rule->expression)) << rule->id;
    EXPECT_TRUE(rule->description && !rule->description->empty()) << rule->id;
    performance = performance || rule->category == "Performance";
  }
  EXPECT_TRUE(performance);
  for (const char* id : {"RAVOK_VISUAL_UNDERSIZED", "RAVOK_VISUAL_OFF_CANVAS", "RAVOK_VISUAL_OVERLAP",
                         "RAVOK_DROP_SHADOW", "RAVOK_HIDDEN_VISUAL", "RAVOK_NO_TITLE", "RAVOK_HARDCODED_COLOR",
                         "RAVOK_SHOW_ALL_ITEMS"}) {
    EXPECT_TRUE(ids.count(id)) << id;
  }
}

// The facts the analyzer offers for each kind of object: a built-in rule that
// reads anything else reads null and never fires (or always does).
const std::map<RuleScope, std::set<std::string>>& context_keys() {
  static const std::map<RuleScope, std::set<std::string>> keys{
      {RuleScope::REPORT,
       {"name", "display_name", "page_count", "has_theme", "has_custom_theme", "theme", "filters", "filter_count",
        "extension_measures", "extension_measure_count", "unused_extension_measures",
        "unused_extension_measure_count", "unused_custom_visuals", "unused_custom_visual_count",
        "active_page_index", "active_page_is_first", "non_builtin_theme_fonts", "non_builtin_theme_font_count",
        "bpa_ignore"}},
      {RuleScope::PAGE,
       {"name", "display_name", "folder_name", "folder_name_base", "width", "height", "is_hidden", "page_type",
        "page_visibility", "visual_count", "visible_visual_count", "hidden_visual_count",
        "has_overlapping_visuals", "overlapping_pairs", "overlap_count", "filters", "filter_count",
        "show_all_items_count", "hardcoded_color_count", "topn_filter_visual_count",
        "advanced_filter_visual_count", "bpa_ignore"}},
      {RuleScope::VISUAL,
       {"name", "visual_type", "x", "y", "width", "height", "z", "is_hidden", "is_group", "filters",
        "filter_count", "fields", "field_count", "hidden_field_count", "title", "drop_shadow", "has_title",
        "alt_text", "has_alt_text", "tab_order", "has_sort", "has_show_all_items", "has_hardcoded_colors",
        "non_builtin_fonts", "non_builtin_font_count", "bespoke_override_count", "has_recommended_size_guidance",
        "recommended_min_width", "recommended_min_height", "visual_size_guidance_source", "bpa_ignore",
        "page_width", "page_height"}},
      {RuleScope::THEME,
       {"exists", "name", "data_colors", "data_color_count", "background", "foreground", "table_accent", "good",
        "neutral", "bad", "accent", "center", "maximum", "minimum", "null", "has_semantic_colors",
        "missing_semantic_colors", "text_classes", "text_class_count", "text_class_details", "fonts",
        "font_count", "visual_style_types", "visual_style_count", "has_wildcard_style", "wildcard_containers",
        "wildcard_container_count", "icon_set_count", "bpa_ignore"}},
      {RuleScope::FILTER, {"name", "display_name", "is_hidden", "type", "bpa_ignore"}},
      {RuleScope::BOOKMARK, {"name", "display_name", "bpa_ignore"}},
      {RuleScope::MEASURE,
       {"name", "table", "full_name", "expression", "data_type", "format_string", "hidden", "description",
        "data_category", "display_folder", "has_expression", "has_description", "has_format_string",
        "bpa_ignore"}},
      {RuleScope::VISUAL_CALCULATION,
       {"name", "expression", "language", "role", "has_expression", "visual_name", "visual_type", "page_name",
        "bpa_ignore"}},
  };
  return keys;
}

void collect_names(const bpa::AstNode& node, std::set<std::string>& facts, std::set<std::string>& params) {
  std::visit(bpa::detail::Overloaded{
                 [&](const bpa::IdentifierNode& n) { facts.insert(n.name); },
                 [&](const bpa::ParamNode& n) { params.insert(n.name); },
                 [&](const bpa::DotAccessNode& n) { collect_names(*n.object, facts, params); },
                 [&](const bpa::BinaryOpNode& n) {
                   collect_names(*n.left, facts, params);
                   collect_names(*n.right, facts, params);
                 },
                 [&](const bpa::UnaryOpNode& n) { collect_names(*n.operand, facts, params); },
                 [&](const bpa::FunctionCallNode& n) {
                   for (const auto& arg : n.args) collect_names(*arg, facts, params);
                 },
                 [&](const bpa::InNode& n) {
                   collect_names(*n.value, facts, params);
                   for (const auto& item : n.collection) collect_names(*item, facts, params);
                 },
                 [&](const bpa::StringOpNode& n) {
                   collect_names(*n.left, facts, params);
                   collect_names(*n.right, facts, params);
                 },
                 [&](const bpa::ArithmeticNode& n) {
                   collect_names(*n.left, facts, params);
                   collect_names(*n.right, facts, params);
                 },
                 [&](const bpa::ListNode& n) {
                   for (const auto& item : n.elements) collect_names(*item, facts, params);
                 },
                 [](const bpa::LiteralNode&) {},
             },
             static_cast<const bpa::AstNode::variant&>(node));
}

TEST_F(BuiltinRules, RulesReadOnlyTheFactsOfTheirScopes) {
  for (const bpa::BpaRulePtr& rule : bpa::load_builtin_rules()) {
    SCOPED_TRACE(rule->id);
    std::set<std::string> facts, params;
    collect_names(*bpa::compile_expression(rule->expression).ast, facts, params);
    // Placeholders of the description are facts or parameters too.
    const std::string& text = *rule->description;
    for (std::size_t open = text.find('%'); open != std::string::npos;) {
      std::size_t close = text.find('%', open + 1);
      if (close == std::string::npos) break;
      const std::string key = text.substr(open + 1, close - open - 1);
      if (!rule->params.contains(key)) facts.insert(key);
      open = text.find('%', close + 1);
    }
    for (const auto& [flag, keys] : context_keys()) {
      if (!bpa::has_scope(rule->scope, flag)) continue;
      for (const std::string& fact : facts) EXPECT_TRUE(keys.count(fact)) << fact;
    }
    for (const std::string& param : params) EXPECT_TRUE(rule->params.contains(param)) << param;
  }
}

TEST_F(BuiltinRules, SizeAndCanvasRulesJudgeTheVisualContext) {
  bpa::BpaRules rules = bpa::load_builtin_rules();
  auto rule = [&](const std::string& id) {
    for (const auto& each : rules) {
      if (each->id == id) return each;
    }
    throw std::runtime_error("no rule " + id);
  };
  auto holds = [&](const std::string& id, const bpa::RuleMap& context) {
    bpa::RuleMap params;
    for (const auto& [key, value] : rule(id)->params.items()) params.set(key, bpa::rule_value_from_json(value));
    return bpa::compile_expression(rule(id)->expression).evaluate(context, &params);
  };
  auto visual = [](int x, int y, int width, int height, bool guidance, bool page) {
    bpa::RuleMap context{{"name", "v"},   {"visual_type", "card"}, {"x", x}, {"y", y}, {"width", width},
                         {"height", height}, {"has_recommended_size_guidance", guidance}};
    context.set("recommended_min_width", guidance ? bpa::RuleValue(200) : bpa::RuleValue());
    context.set("recommended_min_height", guidance ? bpa::RuleValue(100) : bpa::RuleValue());
    if (page) {
      context.set("page_width", 1280);
      context.set("page_height", 720);
    }
    return context;
  };
  EXPECT_TRUE(holds("RAVOK_VISUAL_UNDERSIZED", visual(0, 0, 150, 120, true, true)));
  EXPECT_TRUE(holds("RAVOK_VISUAL_UNDERSIZED", visual(0, 0, 250, 90, true, true)));
  EXPECT_FALSE(holds("RAVOK_VISUAL_UNDERSIZED", visual(0, 0, 200, 100, true, true)));
  EXPECT_FALSE(holds("RAVOK_VISUAL_UNDERSIZED", visual(0, 0, 10, 10, false, true)));
  EXPECT_TRUE(holds("RAVOK_VISUAL_OFF_CANVAS", visual(1200, 0, 200, 100, true, true)));
  EXPECT_TRUE(holds("RAVOK_VISUAL_OFF_CANVAS", visual(-1, 0, 200, 100, true, false)));
  EXPECT_FALSE(holds("RAVOK_VISUAL_OFF_CANVAS", visual(1080, 620, 200, 100, true, true)));
  EXPECT_FALSE(holds("RAVOK_VISUAL_OFF_CANVAS", visual(5000, 0, 200, 100, true, false)));
  EXPECT_EQ(rule("RAVOK_VISUAL_UNDERSIZED")->interpolate_description(visual(0, 0, 150, 120, true, true)),
            "v (card) is 150 x 120 px, below the recommended minimum of 200 x 100 px for its type");
}

}  // namespace
