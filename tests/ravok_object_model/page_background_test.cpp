#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "_report/pages_fixture.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_file;

Json literal(const std::string& value) { return Json{{"expr", Json{{"Literal", Json{{"Value", value}}}}}}; }

class BackgroundImageTest : public ReportTest {
protected:
  BackgroundImageTest() {
    ravok_test::write_report(report_dir(), ravok_test::sample_report_spec());
    make_strictly_valid(report_dir());
    report_ = Report::load_from_dir(report_dir());
    page_ = report_->pages().front();
  }

  fs::path resources() const { return report_dir() / "StaticResources" / "RegisteredResources"; }
  fs::path image(const std::string& name) {
    write_file(tmp_ / name, "bytes");
    return tmp_ / name;
  }
  Json background_of(const std::string& item, const Json& extra = Json::object()) {
    Json bg{{"image", Json{{"image", Json{{"name", literal("'Pic'")},
                                          {"url", Json{{"expr", Json{{"ResourcePackageItem", Json{{"ItemName", item}}}}}}},
                                          {"scaling", literal("'Fit'")}}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) bg[it.key()] = it.value();
    return Json::array({Json{{"properties", bg}}});
  }

  std::shared_ptr<Report> report_;
  std::shared_ptr<Page> page_;
};

TEST_F(BackgroundImageTest, ReadingStoredBackgrounds) {
  EXPECT_EQ(page_->background_image_info(), std::nullopt);
  struct Case {
    Json background;
    std::optional<Json> expected;
  };
  const std::vector<Case> cases = {
      {background_of("a.png", Json{{"transparency", literal("35D")}}),
       Json{{"name", "Pic"}, {"item_name", "a.png"}, {"package_name", "RegisteredResources"}, {"source_type", "file"},
            {"scaling", "Fit"}, {"transparency", 35}}},
      {background_of("", Json{{"transparency", literal("12.5D")}}),
       Json{{"name", "Pic"}, {"scaling", "Fit"}, {"transparency", 0}}},
      {Json::array({Json{{"properties", Json{{"image", Json{{"image", Json{{"url", literal("'https://x/y.png'")}}}}},
                                             {"transparency", literal("35L")}}}}}),
       Json{{"url", "https://x/y.png"}, {"source_type", "url"}, {"transparency", 35}}},
      {Json::array({Json{{"properties", Json{{"image", Json{{"image", Json{{"name", literal("'It''s'")}}}}}}}}}),
       Json{{"name", "It's"}}},
      {Json::array({Json{{"properties", Json{{"color", literal("'#fff'")}}}}}), std::nullopt},
  };
  for (const auto& c : cases) {
    page_->_json()["objects"] = Json{{"background", c.background}};
    EXPECT_EQ(page_->background_image_info(), c.expected) << c.background.dump();
  }
}

TEST_F(BackgroundImageTest, CheckingTheImageAndArgumentsChangesNothing) {
  const fs::path tiff = image("picture.tiff");
  expect_throw_msg<UnsupportedImageFormatError>(
      [&] { page_->set_background_image(tiff); },
      "Image error for '" + tiff.string() + "': Unsupported format '.tiff'. Supported: .bmp, .gif, .jpeg, .jpg, .png, "
      ".webp");
  const fs::path bare = image("logo");
  expect_throw_msg<ImageError>([&] { page_->set_background_image(bare); },
                               "Image error for '" + bare.string() + "': File has no extension");
  fs::create_directories(tmp_ / "x.png");
  expect_throw_msg<ImageError>([&] { page_->set_background_image(tmp_ / "x.png"); },
                               "Image error for '" + (tmp_ / "x.png").string() + "': Path is not a file");
  expect_throw_msg<core::FileNotFoundError>([&] { page_->set_background_image(tmp_ / "no.png"); },
                                            "Image not found: " + (tmp_ / "no.png").string());
  const fs::path jpg = image("photo.JPG");
  expect_throw_msg<InvalidPagePropertyError>([&] { page_->set_background_image(jpg, {.scaling = "fill"}); },
                                             "Invalid scaling: 'fill'. Must be one of: Fill, Fit");
  expect_throw_msg<core::ValueError>([&] { page_->set_background_image(jpg, {.transparency = 101}); },
                                     "Invalid transparency: 101. Must be between 0 and 100");
  EXPECT_FALSE(page_->is_dirty());
  EXPECT_FALSE(fs::exists(resources()));

  auto detached = Page::new_({.display_name = "Loose"});
  expect_throw_msg<core::ValueError>(
      [&] { detached->set_background_image(jpg); },
      "Cannot set the background image of a page that is not part of a report; add the page to a report first");
}

TEST_F(BackgroundImageTest, SettingReplacingAndClearing) {
  page_->_json()["objects"] = Json{{"background", Json::array({Json{{"properties", Json{{"color", literal("'#fff'")}}}}})},
                                   {"outspace", Json::array()}};
  const Json first = page_->set_background_image(image("My Logo (1).PNG"), {.scaling = "Fit", .transparency = 100});
  const std::string item = first["item_name"];
  EXPECT_TRUE(std::regex_match(item, std::regex("my-logo-1_[0-9]{17,}\\.png"))) << item;
  EXPECT_EQ(first, (Json{{"item_name", item}, {"file_path", (resources() / item).string()}, {"scaling", "Fit"},
                         {"transparency", 100}}));
  const Json& background = page_->_json()["objects"]["background"];
  ASSERT_EQ(background.size(), 1u);
  EXPECT_EQ(background[0]["properties"]["image"]["image"]["name"], literal("'My Logo (1).PNG'"));
  EXPECT_EQ(background[0]["properties"]["image"]["image"]["url"]["expr"]["ResourcePackageItem"],
            (Json{{"PackageName", "RegisteredResources"}, {"PackageType", 1}, {"ItemName", item}}));
  EXPECT_EQ(background[0]["properties"]["transparency"], literal("100D"));
  EXPECT_FALSE(background[0]["properties"].contains("color"));
  // The parent report was saved, and the page with it.
  EXPECT_EQ(core::read_json_file(report_dir() / "definition" / "report.json")["resourcePackages"][0]["items"][0]["name"],
            item);
  EXPECT_TRUE(fs::exists(resources() / item));

  const Json second = page_->set_background_image(image("Ünïcode's.jpg"), {.display_name = "Bob's"});
  const std::string second_item = second["item_name"];
  EXPECT_EQ(second_item.rfind("n-code-s_", 0), 0u);
  EXPECT_EQ(page_->_json()["objects"]["background"][0]["properties"]["image"]["image"]["name"], literal("'Bob''s'"));
  EXPECT_EQ(page_->background_image_info()->at("name"), "Bob's");
  EXPECT_FALSE(fs::exists(resources() / item));
  EXPECT_EQ(report_->list_resource_items().size(), 1u);

  EXPECT_TRUE(page_->clear_background_image(false));
  EXPECT_TRUE(fs::exists(resources() / second_item));
  EXPECT_EQ(page_->_json()["objects"], (Json{{"outspace", Json::array()}}));
  EXPECT_FALSE(page_->clear_background_image());
}

TEST_F(BackgroundImageTest, AClonedPageKeepsTheFileWhenTheOtherIsCleared) {
  const std::string item = page_->set_background_image(image("shared.png"))["item_name"];
  auto copy = page_->clone("Copy");
  report_->add_page(copy);
  ASSERT_EQ(copy->background_image_info()->at("item_name"), item);

  EXPECT_TRUE(page_->clear_background_image());
  EXPECT_TRUE(fs::exists(resources() / item));
  EXPECT_EQ(report_->list_resource_items().size(), 1u);

  // The last page that shows it takes the file along.
  EXPECT_TRUE(copy->clear_background_image());
  EXPECT_FALSE(fs::exists(resources() / item));
  EXPECT_TRUE(report_->list_resource_items().empty());
}

TEST_F(BackgroundImageTest, APageLoadedOnItsOwnUsesAReportLoadedFromItsFolder) {
  auto loose = Report::load_from_dir(report_dir())->pages().front();
  auto stand_alone = Page::create(loose->_json(), *loose->path(), report_dir());
  auto resources_report = stand_alone->_get_resource_report();
  EXPECT_NE(resources_report, nullptr);
  EXPECT_EQ(resources_report->report_dir(), report_dir());
  stand_alone->set_background_image(image("a.png"));
  EXPECT_EQ(core::read_json_file(report_dir() / "definition" / "report.json")["resourcePackages"][0]["items"].size(), 1u);
  EXPECT_TRUE(stand_alone->is_dirty());
}

}  // namespace
}  // namespace ravok_object_model
