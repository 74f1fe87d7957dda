#include "ravok_object_model/core/catalog/custom_visual_roles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"
#include "tests/ravok_object_model/core/catalog/role_test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_test::keys;
using ravok_test::TempDir;
using ravok_test::write_file;
using ravok_test::write_json;

namespace {

fs::path fixture_dir() {
  return ravok_test::source_dir() / "tests" / "ravok_object_model" / "core" / "catalog" / "fixtures" / "custom_visuals";
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    for (int shift : {18, 12, 6}) out += kAlphabet[(n >> shift) & 63];
    out += "=";
  }
  return out;
}

Json record(bool required, bool multiple, std::vector<std::string> types) {
  Json out = Json::object();
  out.emplace("required", required);
  out.emplace("multiple", multiple);
  out.emplace("types", types);
  return out;
}

Json projection(const Json& field) { return Json{{"field", field}}; }
Json column(const std::string& name) {
  return Json{{"Column", {{"Expression", {{"SourceRef", {{"Entity", "T"}}}}}, {"Property", name}}}};
}
Json measure(const std::string& name) {
  return Json{{"Measure", {{"Expression", {{"SourceRef", {{"Entity", "T"}}}}}, {"Property", name}}}};
}

// A report folder in a temporary directory with helpers for resources and
// visuals; every test starts with an empty cache and captured debug lines.
class CustomVisualRoles : public ::testing::Test {
protected:
  void SetUp() override {
    core::clear_custom_visual_roles_cache();
    previous_ = core::set_custom_visual_roles_log_sink([this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override {
    core::set_custom_visual_roles_log_sink(previous_);
    core::clear_custom_visual_roles_cache();
  }

  fs::path resources() const { return report_ / "StaticResources" / "RegisteredResources"; }
  void resource(const std::string& name, const Json& value) const { write_json(resources() / name, value); }

  void visual(const std::string& page, const std::string& folder, const std::string& type, const Json& query_state) const {
    Json visual = Json{{"visualType", type}};
    if (!query_state.is_null()) visual.emplace("query", Json{{"queryState", query_state}});
    write_json(report_ / "definition" / "pages" / page / "visuals" / folder / "visual.json",
               Json{{"name", folder}, {"visual", visual}});
  }

  Json table() const { return *core::extract_custom_visual_roles(report_); }

  TempDir temp_;
  fs::path report_ = temp_ / "Sales.Report";
  std::vector<std::string> log_;
  core::CustomVisualRolesLogSink previous_;
};

TEST_F(CustomVisualRoles, ReadsFixturePackagesInBothEncodingsInSortedFileOrder) {
  fs::create_directories(resources());
  for (const auto& entry : fs::directory_iterator(fixture_dir())) fs::copy_file(entry.path(), resources() / entry.path().filename());

  const Json roles = table();
  // Sorted by case-folded name: heat-strip…, MyGauge, SankeyPackage, Theme1234 (a theme, skipped).
  EXPECT_EQ(keys(roles), (std::vector<std::string>{"heatStrip", "MyGauge", "sankeyChart"}));
  Json gauge = Json::object();
  gauge.emplace("Target", record(true, false, {"Measure"}));
  gauge.emplace("Category", record(false, false, {"Column"}));
  gauge.emplace("Values", record(false, true, {"Column", "Measure"}));
  EXPECT_EQ(roles.at("MyGauge").dump(), gauge.dump());
  Json sankey = Json::object();
  sankey.emplace("Source", record(false, false, {"Column"}));
  sankey.emplace("Destination", record(true, false, {"Column"}));
  sankey.emplace("Weight", record(false, false, {"Measure"}));
  EXPECT_EQ(roles.at("sankeyChart").dump(), sankey.dump());
  Json heat = Json::object();
  heat.emplace("Rows", record(false, true, {"Column"}));
  heat.emplace("Value", record(false, false, {"Measure"}));
  EXPECT_EQ(roles.at("heatStrip").dump(), heat.dump());
  EXPECT_TRUE(log_.empty());
}

TEST_F(CustomVisualRoles, ConvertsEachDataRole) {
  const Json capabilities = Json::parse(R"({"dataRoles": [
    {"name": "category"},
    {"name": "a", "kind": "Grouping"},
    {"name": "b", "kind": 3},
    {"name": "c", "kind": "measure"},
    {"name": "d", "kind": "GroupingOrMeasure", "requiredTypes": []},
    {"name": "e", "kind": "Measure", "requiredTypes": null, "allowMultiple": 1},
    {"name": "ßeta"},
    {"name": ""},
    {"name": null},
    {"name": 0},
    {"kind": "Measure"},
    {"name": "a", "kind": "Measure", "allowMultiple": true}
  ]})");
  Json expected = Json::object();
  expected.emplace("Category", record(false, false, {"Column"}));
  expected.emplace("A", record(false, true, {"Measure"}));
  expected.emplace("B", record(false, false, {"Column"}));
  expected.emplace("C", record(false, false, {"Column"}));
  expected.emplace("D", record(false, false, {"Column", "Measure"}));
  expected.emplace("E", record(false, true, {"Measure"}));
  expected.emplace("SSeta", record(false, false, {"Column"}));
  EXPECT_EQ(core::convert_capabilities_to_data_roles(capabilities).dump(), expected.dump());
  EXPECT_EQ(core::convert_capabilities_to_data_roles(Json::object()), Json::object());
}

TEST_F(CustomVisualRoles, RefusesMalformedCapabilityShapes) {
  for (const char* text : {R"({"dataRoles": {}})", R"({"dataRoles": ["x"]})", R"({"dataRoles": [{"name": 5}]})",
                           R"({"dataRoles": [{"name": ["x"]}]})"}) {
    EXPECT_THROW(core::convert_capabilities_to_data_roles(Json::parse(text)), core::TypeError) << text;
  }
}

TEST_F(CustomVisualRoles, DecodesPlainAndWrappedCapabilities) {
  const std::string caps = R"({"dataRoles": [{"name": "v"}]})";
  const std::string short_b64 = base64(caps);
  ASSERT_LT(short_b64.size(), 100u);
  const std::string padded = R"({"dataRoles": [{"name": "values", "kind": "Measure"}], "pad": ")" + std::string(80, 'x') + "\"}";
  const std::string long_b64 = base64(padded);
  ASSERT_GE(long_b64.size(), 100u);
  const std::string unpadded = base64(R"({"dataRoles": [] })");
  ASSERT_EQ(unpadded.find('='), std::string::npos);
  const std::string padded_short = base64(R"({"dataRoles": []})");
  ASSERT_EQ(padded_short.back(), '=');

  struct Case {
    const char* label;
    Json file;
    bool found;
  };
  const std::vector<Case> cases = {
      {"plain", Json::parse(caps), true},
      {"theme wins over dataRoles", Json{{"$schema", "x/reportTheme"}, {"dataRoles", Json::array()}}, false},
      {"short text under a wrapper", Json{{"content", short_b64}}, true},
      {"short text elsewhere", Json{{"payload", short_b64}}, false},
      {"long text elsewhere", Json{{"payload", long_b64}}, true},
      {"capabilities member of a wrapper map", Json{{"resources", {{"visualCapabilities", short_b64}}}}, true},
      {"other member of a wrapper map", Json{{"resources", {{"icon", short_b64}}}}, false},
      {"plain map under a wrapper", Json{{"capabilities", Json::parse(caps)}}, false},
      {"scan goes past a payload without dataRoles",
       Json{{"a", base64(R"({"other": ")" + std::string(90, 'y') + "\"}")}, {"b", long_b64}}, true},
      {"payload that is a list", Json{{"content", base64("[1, 2]")}}, false},
      {"text that is no base64", Json{{"content", "not base64 at all!"}}, false},
      {"a BOM in the payload", Json{{"content", base64("\xEF\xBB\xBF" + caps)}}, false},
      {"a complete padding ends the text", Json{{"content", padded_short + "Q"}}, true},
      {"one character past a quad", Json{{"content", unpadded + "Q"}}, false},
  };
  for (const Case& c : cases) {
    const fs::path file = temp_ / "r.json";
    write_json(file, c.file);
    const std::optional<Json> decoded = core::decode_capabilities_from_resource(file);
    EXPECT_EQ(decoded.has_value(), c.found) << c.label;
    if (decoded && c.found) {
      EXPECT_NE(decoded->find("dataRoles"), decoded->end()) << c.label;
    }
  }
}

TEST_F(CustomVisualRoles, EmbeddedPayloadsAcceptNonFiniteNumbers) {
  const fs::path file = temp_ / "r.json";
  write_json(file, Json{{"content", base64(R"({"n": NaN, "m": [-Infinity, Infinity], "s": "NaN", "dataRoles": []})")}});
  const std::optional<Json> decoded = core::decode_capabilities_from_resource(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(std::isnan(decoded->at("n").get<double>()));
  EXPECT_EQ(decoded->at("m").at(0).get<double>(), -INFINITY);
  EXPECT_EQ(decoded->at("m").at(1).get<double>(), INFINITY);
  EXPECT_EQ(decoded->at("s"), "NaN");
}

TEST_F(CustomVisualRoles, ScalarPayloadsAndBadTopLevelsRaise) {
  const fs::path file = temp_ / "r.json";
  write_json(file, Json{{"content", base64("42")}});
  EXPECT_THROW(core::decode_capabilities_from_resource(file), core::TypeError);
  write_json(file, Json::array());
  EXPECT_THROW(core::decode_capabilities_from_resource(file), core::TypeError);
  write_json(file, Json{{"$schema", 1}});
  EXPECT_THROW(core::decode_capabilities_from_resource(file), core::TypeError);
  write_file(file, "{\"a\": NaN}");
  EXPECT_THROW(core::decode_capabilities_from_resource(file), core::JSONDecodeError);
}

TEST_F(CustomVisualRoles, BadResourceFilesAreLoggedAndSkipped) {
  write_file(resources() / "broken.json", "{");
  fs::create_directories(resources() / "folder.json");
  write_file(resources() / "latin1.json", "{\"name\": \"caf\xE9\"}");
  resource("list.json", Json::array({1}));
  resource("notes.txt", Json{{"dataRoles", Json::array({{{"name", "x"}}})}});
  resource("good.json", Json{{"dataRoles", Json::array({{{"name", "x"}}})}});

  EXPECT_EQ(keys(table()), (std::vector<std::string>{"good"}));
  ASSERT_EQ(log_.size(), 4u);
  const std::string prefix = "Failed to parse custom visual " + (resources() / "broken.json").string() + ": ";
  EXPECT_EQ(log_[0].rfind(prefix + (resources() / "broken.json").string() + ": ", 0), 0u) << log_[0];
  EXPECT_EQ(log_[1].rfind("Failed to parse custom visual " + (resources() / "folder.json").string() + ": [Errno 21]", 0), 0u)
      << log_[1];
  EXPECT_EQ(log_[2].rfind("Failed to parse custom visual " + (resources() / "latin1.json").string() +
                              ": 'utf-8' codec can't decode byte 0xe9",
                          0),
            0u)
      << log_[2];
  EXPECT_EQ(log_[3], "Failed to parse custom visual " + (resources() / "list.json").string() +
                         ": resource file is not a JSON object");
}

TEST_F(CustomVisualRoles, PackageNamesAndRepeatedVisualNames) {
  const Json roles_a = Json::array({{{"name", "a"}}});
  const Json roles_b = Json::array({{{"name", "b"}}});
  resource("a1.json", Json{{"name", "shared"}, {"dataRoles", roles_a}});
  resource("a2.json", Json{{"name", ""}, {"dataRoles", roles_a}});
  resource("a3.json", Json{{"name", 7}, {"dataRoles", roles_a}});
  resource("a4.json", Json{{"name", "shared"}, {"dataRoles", roles_b}});
  resource("a5.json", Json{{"name", "nameless"}, {"dataRoles", Json::array({{{"name", ""}}})}});
  const Json roles = table();
  EXPECT_EQ(keys(roles), (std::vector<std::string>{"shared", "a2", "a3"}));
  EXPECT_EQ(keys(roles.at("shared")), (std::vector<std::string>{"B"}));
}

TEST_F(CustomVisualRoles, LookupPrefersExactThenBaseTypeThenCaseThenPrefix) {
  resource("1.json", Json{{"name", "abcWidget"}, {"dataRoles", Json::array({{{"name", "w"}}})}});
  resource("2.json", Json{{"name", "Abc"}, {"dataRoles", Json::array({{{"name", "a"}}})}});
  const auto role_of = [&](std::string_view type) -> std::string {
    auto roles = core::get_custom_visual_roles(report_, type);
    return roles ? keys(*roles).front() : "<none>";
  };
  EXPECT_EQ(role_of("ABC"), "A");
  EXPECT_EQ(role_of("abc"), "A");
  EXPECT_EQ(role_of("Abc7"), "A");
  EXPECT_EQ(role_of("Abc\u0663"), "A");  // an Arabic-Indic digit is a decimal digit too
  EXPECT_EQ(role_of("abcW"), "W");
  EXPECT_EQ(role_of(""), "W");
  EXPECT_EQ(role_of("Abcd"), "<none>");
  EXPECT_EQ(role_of("xyz"), "<none>");
}

TEST_F(CustomVisualRoles, InfersRolesFromQueryStates) {
  visual("p1", "v1", "myCustom",
         Json{{"Values", {{"projections", Json::array({projection(column("A"))})}}},
              {"Other", {{"projections", Json::array({Json{{"nofield", 1}}, projection(Json{{"X", 1}})})}}},
              {"Bad", "not a map"}});
  visual("p1", "v2", "myCustom",
         Json{{"Values", {{"projections", Json::array({projection(measure("M")), projection(Json{{"Aggregation", {}}})})}}},
              {"Nested", {{"projections", Json::array({projection(Json{{"HierarchyLevel", {{"Expression", column("C")}}}})})}}}});
  visual("p1", "v3", "emptyOne", Json::object());
  visual("p1", "v4", "noQuery", nullptr);
  write_json(report_ / "definition" / "pages" / "p1" / "visuals" / "v5" / "visual.json", Json{{"visual", {{"visualType", "x"}, {"query", 1}}}});
  write_file(report_ / "definition" / "pages" / "p1" / "visuals" / "v6" / "visual.json", "{oops");
  write_json(report_ / "definition" / "pages" / "p1" / "visuals" / "v7" / "visual.json", Json{{"visual", {{"visualType", 3}}}});

  const Json inferred = core::infer_custom_visual_roles_from_query_state(report_);
  EXPECT_EQ(keys(inferred), (std::vector<std::string>{"myCustom", "emptyOne", "noQuery"}));
  Json custom = Json::object();
  custom.emplace("Values", record(false, true, {"Column", "Measure"}));
  custom.emplace("Other", record(false, true, {"Column", "Measure"}));
  custom.emplace("Nested", record(false, false, {"Column"}));
  EXPECT_EQ(inferred.at("myCustom").dump(), custom.dump());
  EXPECT_EQ(inferred.at("emptyOne"), Json::object());
  EXPECT_EQ(inferred.at("noQuery"), Json::object());
  ASSERT_EQ(log_.size(), 1u);
  const std::string path = (report_ / "definition" / "pages" / "p1" / "visuals" / "v6" / "visual.json").string();
  EXPECT_EQ(log_[0].rfind("Failed to parse visual for role inference " + path + ": " + path + ": ", 0), 0u) << log_[0];
  EXPECT_EQ(core::infer_custom_visual_roles_from_query_state(temp_ / "missing"), Json::object());
}

TEST_F(CustomVisualRoles, InferredTypesGiveWayToEarlierEntries) {
  resource("Abc.json", Json{{"dataRoles", Json::array({{{"name", "pkg"}}})}});
  // Page folders are visited in sorted order whatever the file system lists.
  visual("B", "v1", "Chart", Json{{"r2", Json::object()}});
  visual("a", "v1", "Chart2", Json{{"r1", Json::object()}});
  visual("a", "v2", "Abc2", Json{{"x", Json::object()}});
  visual("a", "v3", "ABC", Json{{"x", Json::object()}});
  const Json roles = table();
  EXPECT_EQ(keys(roles), (std::vector<std::string>{"Abc", "Chart2"}));
  EXPECT_EQ(keys(*core::get_custom_visual_roles(report_, "Chart")), (std::vector<std::string>{"r1"}));
  EXPECT_EQ(keys(*core::get_custom_visual_roles(report_, "Abc2")), (std::vector<std::string>{"Pkg"}));
}

TEST_F(CustomVisualRoles, CachesPerReportKeyUntilCleared) {
  resource("one.json", Json{{"dataRoles", Json::array({{{"name", "x"}}})}});
  const std::shared_ptr<const Json> first = core::extract_custom_visual_roles(report_);
  resource("two.json", Json{{"dataRoles", Json::array({{{"name", "y"}}})}});
  EXPECT_EQ(core::extract_custom_visual_roles(report_), first);
  EXPECT_EQ(core::get_custom_visual_roles(report_, "two"), nullptr);

  const std::shared_ptr<const Json> kept = core::get_custom_visual_roles(report_, "one");
  core::clear_custom_visual_roles_cache();
  EXPECT_EQ(keys(*kept), (std::vector<std::string>{"X"}));  // still valid after the cache let go
  EXPECT_NE(core::get_custom_visual_roles(report_, "two"), nullptr);

  ravok_test::ScopedCwd cwd(temp_.path());
  EXPECT_NE(core::extract_custom_visual_roles("Sales.Report"), core::extract_custom_visual_roles(report_));
  EXPECT_EQ(*core::extract_custom_visual_roles("Sales.Report"), *core::extract_custom_visual_roles(report_));
}

TEST_F(CustomVisualRoles, EmptyReportFolderGivesAnEmptyTable) {
  EXPECT_EQ(table(), Json::object());
  EXPECT_EQ(core::get_custom_visual_roles(report_, "anything"), nullptr);
}

TEST_F(CustomVisualRoles, InfersTheCorpusSlicerVisual) {
  RAVOK_REQUIRE_SHARED("corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report");
  const fs::path sales = *ravok_test::shared_dir() / "corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report";
  const std::shared_ptr<const Json> roles = core::get_custom_visual_roles(sales, "FilterByList507A2DBEC31244C8AAABDE9BA541F723");
  ASSERT_NE(roles, nullptr);
  Json expected = Json::object();
  expected.emplace("category", record(false, false, {"Column"}));
  EXPECT_EQ(roles->dump(), expected.dump());
  // The registered theme of that report is no package.
  EXPECT_EQ(core::get_custom_visual_roles(sales, "Light4437032645752863"), nullptr);
  EXPECT_TRUE(log_.empty());
}

}  // namespace
