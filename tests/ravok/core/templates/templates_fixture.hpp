#pragma once
// A per-user folder and a packaged data folder of the test's own, with
// helpers to build template folders and read library state.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "ravok/core/term/console.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace ravok_test {

using Json = ravok_object_model::Json;

/// Every file below `root` with its bytes, keyed by relative path.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto& [rel, content] : tree_files(root)) files.emplace(rel, content);
  return files;
}

inline Json read_json_file(const fs::path& path) { return Json::parse(read_file(path)); }

class TemplatesTest : public ::testing::Test {
protected:
  void SetUp() override {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "xdg-data").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "xdg-config").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "xdg-cache").string());
    env_.unset("RAVOK_CONFIG");
    env_.unset("RAVOK_AUTH_DIR");
  }

  /// Points the packaged data folder at the test's own.
  fs::path use_own_data() {
    env_.set("RAVOK_DATA_DIR", (tmp_ / "data").string());
    return tmp_ / "data";
  }

  fs::path library(const std::string& kind) const {
    return ravok_object_model::core::get_app_paths().templates_dir / kind;
  }

  /// A captured console, not a terminal, so markup prints as plain text.
  ravok::core::term::Console& console() { return console_; }
  std::string printed() const { return out_.str(); }

  TempDir tmp_;
  ScopedEnv env_;
  std::ostringstream out_;
  ravok::core::term::Console console_{ravok::core::term::ConsoleOptions{.file = &out_, .width = 200}};
};

/// A page folder: `page.json` and one folder per visual with `visual.json`.
inline void write_page(const fs::path& dir, const std::map<std::string, Json>& visuals,
                       const Json& page = Json{{"name", "template"}, {"displayName", "Template"}}) {
  write_json(dir / "page.json", page);
  for (const auto& [name, visual] : visuals) write_json(dir / "visuals" / name / "visual.json", visual);
}

/// A visual whose one run per paragraph holds each text.
inline Json text_visual(const std::string& type, const std::vector<std::string>& paragraphs) {
  Json list = Json::array();
  for (const auto& text : paragraphs) list.push_back({{"textRuns", Json::array({{{"value", text}}})}});
  Json general = Json::array();
  general.push_back({{"properties", {{"paragraphs", list}}}});
  Json visual = {{"visualType", type}, {"objects", {{"general", general}}}};
  return {{"name", type}, {"visual", visual}};
}

}  // namespace ravok_test
