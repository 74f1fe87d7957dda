#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "savable_report.hpp"
#include "support/fake_http.hpp"
#include "support/loopback_http_server.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_file;

const std::string kSupported = ".bmp, .gif, .jpeg, .jpg, .png, .webp";

class ResourcesTest : public ReportTest {
protected:
  // Downloads are counted in a temporary folder of this test's own, so
  // tests running beside it cannot change the count.
  ResourcesTest() {
    fs::create_directories(tmp_ / "scratch");
    env_.set("TMPDIR", (tmp_ / "scratch").string());
  }
  fs::path resources() const { return report_dir() / "StaticResources" / "RegisteredResources"; }

  /// Files left in the temporary folder by image downloads.
  static std::set<fs::path> temp_images() {
    std::set<fs::path> out;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
      if (entry.path().filename().string().rfind("ravok-image-", 0) == 0) out.insert(entry.path());
    return out;
  }
};

TEST_F(ResourcesTest, PackagesAndItemsWithoutTheKeyAndWithDuplicates) {
  auto report = write_savable(report_dir());
  EXPECT_EQ(report->resource_packages(), Json::array());
  EXPECT_EQ(report->custom_visuals(), Json::array());
  EXPECT_TRUE(report->list_resource_items().empty());
  EXPECT_FALSE(report->remove_resource_package("RegisteredResources"));
  EXPECT_FALSE(report->unregister_resource_item("a.png"));
  EXPECT_FALSE(report->_json().contains("resourcePackages"));
  EXPECT_FALSE(report->is_dirty());

  report->register_resource_item("a.png", "a.png");
  EXPECT_EQ(report->_json()["resourcePackages"],
            Json::array({Json{{"name", "RegisteredResources"},
                              {"type", "RegisteredResources"},
                              {"items", Json::array({Json{{"name", "a.png"}, {"path", "a.png"}, {"type", "Image"}}})}}}));
  EXPECT_TRUE(report->dirty_fields().contains("resourcePackages"));

  auto other = write_savable(report_dir());
  other->_json()["resourcePackages"] = Json::array(
      {Json{{"name", "RegisteredResources"}, {"type", "X"}, {"items", Json::array({Json{{"name", "a"}, {"type", "Image"}}})}},
       Json{{"name", "RegisteredResources"}, {"items", Json::array({Json{{"name", "b"}, {"type", "image"}}})}}});
  other->register_resource_item("a", "elsewhere", "Theme");
  EXPECT_FALSE(other->is_dirty());
  EXPECT_EQ(other->list_resource_items("Image").size(), 1u);
  EXPECT_TRUE(other->list_resource_items("image").empty());
  EXPECT_FALSE(other->unregister_resource_item("b"));
  other->add_resource_package("RegisteredResources", "Y");
  EXPECT_EQ(other->resource_packages().size(), 3u);
  EXPECT_TRUE(other->remove_resource_package("RegisteredResources"));
  EXPECT_EQ(other->resource_packages()[0]["items"][0]["name"], "b");
}

TEST_F(ResourcesTest, AddingAndRemovingImages) {
  auto report = write_savable(report_dir());
  const fs::path source = tmp_ / "My Logo (final).PNG";
  write_file(source, "png-bytes");
  const Json added = report->add_image(source);
  const std::string item = added["item_name"];
  EXPECT_TRUE(std::regex_match(item, std::regex("my-logo-final_[0-9]{17,}\\.png"))) << item;
  EXPECT_EQ(added, (Json{{"item_name", item}, {"file_path", (resources() / item).string()},
                         {"display_name", "My Logo (final).PNG"}}));
  EXPECT_EQ(ravok_test::read_file(resources() / item), "png-bytes");
  EXPECT_EQ(report->list_resource_items("Image").size(), 1u);

  // Two adds within one tick never share a file.
  const Json again = report->add_image(source, "Shown");
  EXPECT_NE(again["item_name"], added["item_name"]);
  EXPECT_EQ(again["display_name"], "Shown");

  const fs::path odd = tmp_ / "((  )).gif";
  write_file(odd, "g");
  EXPECT_EQ(report->add_image(odd)["item_name"].get<std::string>().rfind("image_", 0), 0u);

  expect_throw_msg<core::FileNotFoundError>([&] { report->add_image(tmp_ / "none.png"); },
                                            "Image not found: " + (tmp_ / "none.png").string());
  fs::create_directories(tmp_ / "dir.png");
  expect_throw_msg<core::ValueError>([&] { report->add_image(tmp_ / "dir.png"); },
                                     "Path is not a file: " + (tmp_ / "dir.png").string());
  write_file(tmp_ / ".png", "x");
  expect_throw_msg<core::ValueError>([&] { report->add_image(tmp_ / ".png"); },
                                     "File has no extension: " + (tmp_ / ".png").string());
  write_file(tmp_ / "v.SVG", "x");
  expect_throw_msg<core::ValueError>([&] { report->add_image(tmp_ / "v.SVG"); },
                                     "Unsupported image format '.svg'. Supported: " + kSupported);

  for (const std::string bad : {"..", "a/b", "a\\b", "../x.png"})
    EXPECT_THROW(report->remove_image(bad), core::ValueError) << bad;
  EXPECT_TRUE(fs::exists(resources() / item));
  EXPECT_TRUE(report->remove_image(item));
  EXPECT_FALSE(fs::exists(resources() / item));
  fs::remove(resources() / again["item_name"].get<std::string>());
  EXPECT_TRUE(report->remove_image(again["item_name"].get<std::string>()));
  write_file(resources() / "stray.png", "s");
  EXPECT_FALSE(report->remove_image("stray.png"));
  EXPECT_FALSE(fs::exists(resources() / "stray.png"));
}

TEST_F(ResourcesTest, DownloadsThroughAFakeTransport) {
  auto fake = std::make_shared<ravok_test::FakeHttpTransport>();
  ravok_test::ScopedDefaultTransport scoped(fake);
  auto report = write_savable(report_dir());
  const auto before = temp_images();
  fake->set_reply("https://img.example/", ravok_test::FakeReply{.body = "root"});
  const Json root = report->add_image_from_url("https://img.example/");
  EXPECT_EQ(root["display_name"], "download.png");
  EXPECT_TRUE(std::regex_match(root["item_name"].get<std::string>(), std::regex("ravok-image-.*_[0-9]+\\.png")));

  fake->set_reply("https://img.example/a/logo.svg?x=1", ravok_test::FakeReply{.body = "<svg/>"});
  expect_throw_msg<core::ValueError>([&] { report->add_image_from_url("https://img.example/a/logo.svg?x=1"); },
                                     "Failed to download image from https://img.example/a/logo.svg?x=1: Unsupported "
                                     "image format '.svg'. Supported: " +
                                         kSupported);
  expect_throw_msg<core::ValueError>([&] { report->add_image_from_url("ftp://img.example/a.png"); },
                                     "Failed to download image from ftp://img.example/a.png: URL scheme 'ftp' is not "
                                     "allowed; only http and https are");
  // A redirect to another scheme is refused.
  fake->set_reply("http://img.example/r.png",
                  ravok_test::FakeReply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
  expect_throw_msg<core::ValueError>([&] { report->add_image_from_url("http://img.example/r.png"); },
                                     "Failed to download image from http://img.example/r.png: URL scheme 'file' is "
                                     "not allowed; only http and https are");
  fake->set_reply("https://img.example/big.png", ravok_test::FakeReply{.body = std::string(64, 'x')});
  expect_throw_msg<core::ValueError>(
      [&] { report->add_image_from_url("https://img.example/big.png", std::nullopt, {.max_bytes = 10}); },
      "Failed to download image from https://img.example/big.png: Image is larger than 10 bytes");
  fake->set_reply("https://img.example/gone.png", ravok_test::FakeReply{.status = 404});
  EXPECT_THROW(report->add_image_from_url("https://img.example/gone.png"), core::ValueError);
  EXPECT_EQ(temp_images(), before);
}

TEST_F(ResourcesTest, DownloadsFromALoopbackServer) {
  ravok_test::LoopbackHttpServer server([](const ravok_test::LoopbackHttpServer::Request& request) {
    ravok_test::LoopbackHttpServer::Reply reply;
    if (request.target == "/moved") {
      reply.status = 302;
      reply.headers = {{"Location", "/pics/cat.jpg"}};
    } else if (request.target == "/huge.png") {
      reply.body = std::string(4096, 'x');
      reply.omit_length = true;
    } else {
      reply.body = "jpeg";
    }
    return reply;
  });
  auto report = write_savable(report_dir());
  const auto before = temp_images();
  const Json moved = report->add_image_from_url(server.base_url() + "/moved", "Cat");
  EXPECT_EQ(moved["display_name"], "Cat");
  EXPECT_EQ(ravok_test::read_file(moved["file_path"].get<std::string>()), "jpeg");
  EXPECT_EQ(moved["item_name"].get<std::string>().substr(moved["item_name"].get<std::string>().size() - 4), ".png");
  expect_throw_msg<core::ValueError>(
      [&] { report->add_image_from_url(server.base_url() + "/huge.png", std::nullopt, {.max_bytes = 100}); },
      "Failed to download image from " + server.base_url() + "/huge.png: Image is larger than 100 bytes");
  EXPECT_EQ(temp_images(), before);
}

}  // namespace
}  // namespace ravok_object_model
