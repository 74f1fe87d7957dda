#include "ravok_object_model/io/pages_metadata.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/io/pages_schema_services.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "tests/ravok_object_model/core/files/user_dirs_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model;
using namespace ravok_object_model::core;
using namespace ravok_object_model::io;
using ravok_test::read_file;
using ravok_test::thrown_message;
using ravok_test::write_file;

const std::string kSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/pagesMetadata/1.1.0/"
    "schema.json";

class ServicesGuard {
public:
  explicit ServicesGuard(PagesSchemaServices services)
      : previous_(set_pages_schema_services(std::move(services))) {}
  ~ServicesGuard() { set_pages_schema_services(previous_); }

private:
  PagesSchemaServices previous_;
};

class PagesMetadataTest : public ::testing::Test {
protected:
  PagesMetadataTest() { fs::create_directories(report()); }

  fs::path report() const { return tmp_ / "Sales.Report"; }
  fs::path pages_json() const { return report() / "definition" / "pages" / "pages.json"; }
  void write_pages(const std::string& json) { write_file(pages_json(), json); }
  Json read_pages() const { return read_json_file(pages_json()); }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    const Json doc = read_pages();
    for (const auto& item : doc.items()) out.push_back(item.key());
    return out;
  }

  ravok_test::TempDir tmp_;
  // The upkeep is tested apart from the schemas: once the validator is linked
  // in, it installs itself, and these documents are not all valid pages.json.
  ServicesGuard no_schema_checks_{{.validate_pages_metadata = [](const Json&) { return std::vector<std::string>{}; }}};
};

TEST_F(PagesMetadataTest, FirstAddCreatesTheFolderAndFile) {
  update_pages_json(report(), "add", "p1");
  EXPECT_EQ(read_file(pages_json()), dumps_json(Json::parse(R"({"$schema": ")" + kSchema +
                                                             R"(", "pageOrder": ["p1"], "activePageName": "p1"})")));
  EXPECT_EQ(keys(), (std::vector<std::string>{"$schema", "pageOrder", "activePageName"}));
}

TEST_F(PagesMetadataTest, AddPositions) {
  struct Case {
    std::optional<std::int64_t> position;
    std::vector<std::string> order;
  };
  for (const Case& c : {Case{std::nullopt, {"a", "b", "c", "x"}}, {0, {"x", "a", "b", "c"}},
                        {1, {"a", "x", "b", "c"}}, {3, {"a", "b", "c", "x"}}, {4, {"a", "b", "c", "x"}},
                        {-1, {"a", "b", "c", "x"}}}) {
    write_pages(R"({"pageOrder": ["a", "b", "c"], "activePageName": "b"})");
    update_pages_json(report(), "add", "x", c.position);
    EXPECT_EQ(get_page_order(report()), c.order) << (c.position ? *c.position : 999);
    EXPECT_EQ(get_active_page(report()), "b");
  }
}

TEST_F(PagesMetadataTest, AddOfAListedIdListsItTwice) {
  write_pages(R"({"pageOrder": ["a"], "activePageName": "a"})");
  update_pages_json(report(), "add", "a");
  EXPECT_EQ(get_page_order(report()), (std::vector<std::string>{"a", "a"}));
}

TEST_F(PagesMetadataTest, RemovingTheActivePageActivatesTheFirst) {
  write_pages(R"({"pageOrder": ["a", "b", "c"], "activePageName": "b", "landingPageName": "c"})");
  update_pages_json(report(), PageListAction::Remove, "b");
  Json doc = read_pages();
  EXPECT_EQ(doc.at("pageOrder"), Json::parse(R"(["a", "c"])"));
  EXPECT_EQ(doc.at("activePageName"), "a");
  EXPECT_EQ(doc.at("landingPageName"), "c");
}

TEST_F(PagesMetadataTest, RemovingTheLastPageDropsActiveAndLanding) {
  write_pages(R"({"$schema": "s", "pageOrder": ["a"], "activePageName": "a", "landingPageName": "a"})");
  update_pages_json(report(), "remove", "a");
  EXPECT_EQ(read_pages(), Json::parse(R"({"$schema": "s", "pageOrder": []})"));
}

TEST_F(PagesMetadataTest, RemoveOfAnUnlistedIdStillRepairsAndRewrites) {
  write_pages(R"({"pageOrder": ["a", "b"], "activePageName": "gone", "landingPageName": "old", "extra": {"k": 1}})");
  update_pages_json(report(), "remove", "zzz");
  EXPECT_EQ(read_pages(), Json::parse(R"({"pageOrder": ["a", "b"], "activePageName": "a", "extra": {"k": 1},
                                          "$schema": ")" + kSchema + R"("})"));
}

TEST_F(PagesMetadataTest, MoveCases) {
  write_pages(R"({"pageOrder": ["a", "b", "c"], "activePageName": "b"})");
  update_pages_json(report(), "move", "c", 0);
  EXPECT_EQ(get_page_order(report()), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(get_active_page(report()), "b");
  update_pages_json(report(), "move", "c", 2);
  EXPECT_EQ(get_page_order(report()), (std::vector<std::string>{"a", "b", "c"}));
  update_pages_json(report(), "move", "new", 1);
  EXPECT_EQ(get_page_order(report()), (std::vector<std::string>{"a", "new", "b", "c"}));
  update_pages_json(report(), "move", "a", 99);
  EXPECT_EQ(get_page_order(report()), (std::vector<std::string>{"new", "b", "c", "a"}));
  update_pages_json(report(), "move", "other");
  EXPECT_EQ(get_page_order(report()), (std::vector<std::string>{"new", "b", "c", "a", "other"}));
}

TEST_F(PagesMetadataTest, OlderPagesArrayBecomesPageOrderAndStays) {
  write_pages(R"({"pages": [{"name": "p1"}, {"name": ""}, "loose", {"displayName": "x"}, {"name": null},
                            {"name": "p2"}, {"name": 5}]})");
  update_pages_json(report(), "add", "p3");
  Json doc = read_pages();
  EXPECT_EQ(doc.at("pageOrder"), Json::parse(R"(["p1", "p2", "p3"])"));
  EXPECT_EQ(doc.at("activePageName"), "p1");
  EXPECT_TRUE(doc.contains("pages"));
  EXPECT_EQ(keys(), (std::vector<std::string>{"pages", "$schema", "pageOrder", "activePageName"}));
}

TEST_F(PagesMetadataTest, InvalidActionRaisesAfterReadingAndWritesNothing) {
  EXPECT_EQ(thrown_message<ValueError>([&] { update_pages_json(report(), "insert", "p"); }),
            "Invalid action: insert. Must be 'add', 'remove', or 'move'");
  EXPECT_FALSE(fs::exists(report() / "definition"));
  write_pages("{broken");
  EXPECT_THROW(update_pages_json(report(), "Add", "p"), JSONDecodeError) << "read failure first";
}

TEST_F(PagesMetadataTest, ValidationModeResolution) {
  EXPECT_EQ(thrown_message<ValueError>([&] {
              update_pages_json(report(), "add", "p", std::nullopt, {.validation_mode = std::string("STRICT")});
            }),
            "Invalid validation_mode: 'STRICT'. Must be one of: strict, lenient, disabled");
  EXPECT_EQ(thrown_message<ValueError>(
                [&] { set_active_page(report(), "p", {.validation_mode = std::string("Strict")}); }),
            "Invalid validation_mode: 'Strict'. Must be one of: strict, lenient, disabled");
  EXPECT_FALSE(fs::exists(report() / "definition"));
}

TEST_F(PagesMetadataTest, StrictRefusesLenientWarnsDisabledSkips) {
  int calls = 0;
  ServicesGuard guard({.validate_pages_metadata = [&](const Json&) {
    ++calls;
    return std::vector<std::string>{"$.pageOrder: bad 'x'", "$: second"};
  }});
  write_pages(R"({"pageOrder": ["a"], "activePageName": "a"})");
  const std::string before = read_file(pages_json());

  try {
    update_pages_json(report(), "add", "b");
    FAIL() << "strict did not refuse";
  } catch (const SchemaValidationError& e) {
    EXPECT_EQ(e.schema_type, "pagesMetadata");
    EXPECT_EQ(e.errors, (std::vector<std::string>{"$.pageOrder: bad 'x'", "$: second"}));
  }
  EXPECT_THROW(set_active_page(report(), "a"), SchemaValidationError);
  EXPECT_EQ(read_file(pages_json()), before);

  {
    ScopedWarningCapture capture;
    update_pages_json(report(), "add", "b", std::nullopt, {.validation_mode = ValidationMode::LENIENT});
    const int line = __LINE__ - 1;
    const std::vector<WarningRecord> records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    const WarningRecord& w = records[0];
    EXPECT_EQ(w.category, &ValidationWarning);
    EXPECT_EQ(w.message,
              "pages.json validation errors (saved anyway): [\"$.pageOrder: bad 'x'\", '$: second']");
    EXPECT_EQ(w.line, static_cast<unsigned>(line)) << "attributed to the caller";
    EXPECT_TRUE(std::string(w.file).ends_with("pages_metadata_test.cpp"));
  }
  EXPECT_EQ(get_page_order(report()), (std::vector<std::string>{"a", "b"}));

  calls = 0;
  update_pages_json(report(), "add", "c", std::nullopt, {.validation_mode = std::string("disabled")});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(get_page_order(report()).size(), 3u);
}

TEST_F(PagesMetadataTest, DeprecatedValidateWinsAndWarns) {
  bool validated = false;
  ServicesGuard guard({.validate_pages_metadata = [&](const Json&) {
    validated = true;
    return std::vector<std::string>{"bad"};
  }});
  ScopedWarningCapture capture;
  EXPECT_THROW(update_pages_json(report(), "add", "p", std::nullopt,
                                 {.validation_mode = std::string("lenient"), .validate = true}),
               SchemaValidationError);
  EXPECT_TRUE(validated);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].category, &DeprecationWarning);
  EXPECT_EQ(capture.messages()[0], "validate parameter is deprecated, use validation_mode instead");

  validated = false;
  update_pages_json(report(), "add", "p", std::nullopt,
                    {.validation_mode = ValidationMode::STRICT, .validate = false});
  EXPECT_FALSE(validated);
  EXPECT_EQ(get_page_order(report()), std::vector<std::string>{"p"});
}

TEST_F(PagesMetadataTest, MissingSchemaComesFromTheRegistry) {
  // The made-up address names no schema the validator knows, so validation is
  // stood in for too.
  ServicesGuard guard({.latest_schema_url =
                           [](std::string_view type) {
                             return "https://example.test/" + std::string(type) + "/9.9.9/schema.json";
                           },
                       .validate_pages_metadata = [](const Json&) { return std::vector<std::string>{}; }});
  write_pages(R"({"pageOrder": ["a"], "activePageName": "a"})");
  update_pages_json(report(), "add", "b");
  EXPECT_EQ(read_pages().at("$schema"), "https://example.test/pagesMetadata/9.9.9/schema.json");
}

TEST(PagesSchemaServicesTest, DefaultsUseTheRegistryTable) {
  EXPECT_EQ(latest_schema_url_for_type("pagesMetadata"), kSchema);
  EXPECT_EQ(latest_schema_url_for_type("page"),
            "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/2.1.0/schema.json");
  EXPECT_EQ(thrown_message<ValueError>([] { latest_schema_url_for_type("noSuchType"); }),
            "Unknown schema type: noSuchType");
}

TEST_F(PagesMetadataTest, SetActivePage) {
  write_pages(R"({"pageOrder": ["a", "b"], "activePageName": "a", "landingPageName": "zz"})");
  set_active_page(report(), "b");
  EXPECT_EQ(read_pages(), Json::parse(R"({"pageOrder": ["a", "b"], "activePageName": "b", "landingPageName": "zz",
                                          "$schema": ")" + kSchema + R"("})"));
}

TEST_F(PagesMetadataTest, SetActivePageAppendsActiveBeforeSchema) {
  write_pages(R"({"pageOrder": ["a"]})");
  set_active_page(report(), "a");
  EXPECT_EQ(keys(), (std::vector<std::string>{"pageOrder", "activePageName", "$schema"}));
}

TEST_F(PagesMetadataTest, SetActivePageErrors) {
  EXPECT_EQ(thrown_message<FileNotFoundError>([&] { set_active_page(report(), "a"); }),
            "pages.json not found at " + pages_json().string());
  write_pages(R"({"pages": [{"name": "a"}]})");
  const std::string before = read_file(pages_json());
  EXPECT_EQ(thrown_message<ValueError>([&] { set_active_page(report(), "a"); }),
            "Page ID a not found in pageOrder");
  write_pages(R"({"pageOrder": ["a"]})");
  EXPECT_EQ(thrown_message<ValueError>([&] { set_active_page(report(), "b"); }),
            "Page ID b not found in pageOrder");
  EXPECT_EQ(read_file(pages_json()), R"({"pageOrder": ["a"]})");
  (void)before;
}

TEST_F(PagesMetadataTest, LinkedFolderLeavingTheReportIsRefusedByBothWriters) {
  fs::path outside = tmp_ / "outside";
  write_file(outside / "pages" / "pages.json", R"({"pageOrder": ["a"], "activePageName": "a"})");
  fs::create_symlink(outside, report() / "definition");
  const std::string before = read_file(outside / "pages" / "pages.json");
  EXPECT_THROW(update_pages_json(report(), "add", "b"), ValueError);
  std::string msg = thrown_message<ValueError>([&] { set_active_page(report(), "a"); });
  EXPECT_EQ(msg.rfind("pages_json_path must stay inside ", 0), 0u) << msg;
  EXPECT_EQ(read_file(outside / "pages" / "pages.json"), before);
}

TEST_F(PagesMetadataTest, Readers) {
  EXPECT_TRUE(get_page_order(report()).empty());
  EXPECT_EQ(get_active_page(report()), std::nullopt);
  write_pages(R"({"pages": [{"name": "a"}]})");
  EXPECT_TRUE(get_page_order(report()).empty()) << "the older form is not read";
  EXPECT_EQ(get_active_page(report()), std::nullopt);
  write_pages(R"({"pageOrder": ["x", "y"], "activePageName": null})");
  EXPECT_EQ(get_page_order(report()), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(get_active_page(report()), std::nullopt);
  write_pages(R"({"activePageName": ""})");
  EXPECT_EQ(get_active_page(report()), "");
  write_pages(R"({"activePageName": "not-listed"})");
  EXPECT_EQ(get_active_page(report()), "not-listed");
  write_pages(R"({"activePageName": 7})");
  EXPECT_EQ(get_active_page(report()), "7");
}

TEST_F(PagesMetadataTest, MalformedFilesAreRefusedNamingTheFile) {
  write_pages("[1, 2]");
  EXPECT_EQ(thrown_message<ValueError>([&] { get_page_order(report()); }),
            "Invalid pages.json at " + pages_json().string() + ": the top level is not a JSON object");
  write_pages(R"({"pageOrder": "a,b"})");
  EXPECT_EQ(thrown_message<ValueError>([&] { update_pages_json(report(), "add", "c"); }),
            "Invalid pages.json at " + pages_json().string() + ": \"pageOrder\" is not a list of page ids");
  write_pages(R"({"pageOrder": ["a", 3]})");
  EXPECT_EQ(thrown_message<ValueError>([&] { get_page_order(report()); }),
            "Invalid pages.json at " + pages_json().string() +
                ": \"pageOrder\" holds a page id that is not a string: 3");
  EXPECT_EQ(read_file(pages_json()), R"({"pageOrder": ["a", 3]})");
}

}  // namespace
