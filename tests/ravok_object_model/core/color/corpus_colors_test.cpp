// Every colour of the real-report corpus: formatting stores of visuals, pages
// and reports, and theme files. The documents are read from the corpus and
// changed only as in-memory copies.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "ravok_object_model/core/color/color_replacement.hpp"
#include "ravok_object_model/core/color/theme_colors.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;

namespace {

constexpr const char* kNewHex = "#0A0B0C";

struct Store {
  std::string label;
  Json objects;
};

fs::path corpus() { return *ravok_test::shared_dir() / "corpus"; }

std::vector<fs::path> corpus_files(bool (*wanted)(const fs::path&)) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(corpus())) {
    if (entry.is_regular_file() && wanted(entry.path())) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The formatting stores of PBIR visuals, pages and reports.
std::vector<Store> corpus_stores() {
  std::vector<Store> stores;
  auto is_definition_file = [](const fs::path& p) {
    const std::string name = p.filename().string();
    return (name == "visual.json" || name == "page.json" || name == "report.json") &&
           p.string().find("/definition/") != std::string::npos;
  };
  for (const fs::path& path : corpus_files(is_definition_file)) {
    const Json doc = core::read_json_file(path);
    const std::string label = fs::relative(path, corpus()).string();
    const Json* visual = core::find(doc, "visual");
    for (const auto& [owner, key] : {std::pair{&doc, "objects"}, std::pair{visual, "objects"},
                                     std::pair{visual, "visualContainerObjects"}, std::pair{&doc, "visualContainerObjects"}}) {
      if (owner == nullptr) continue;
      if (const Json* objects = core::find(*owner, key)) stores.push_back({label + " " + key, *objects});
    }
  }
  return stores;
}

std::vector<fs::path> corpus_themes() {
  return corpus_files([](const fs::path& p) {
    return p.extension() == ".json" && (p.string().find("/StaticResources/") != std::string::npos ||
                                        p.filename().string().find("Theme") != std::string::npos);
  });
}

// Paths of every leaf (or shape) that differs between two documents; member
// order counts as a difference.
void diff(const Json& a, const Json& b, const std::string& path, std::vector<std::string>& out) {
  if (a.type() != b.type()) {
    out.push_back(path);
    return;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) {
      out.push_back(path);
      return;
    }
    auto ib = b.begin();
    for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key()) {
        out.push_back(path + "/" + ia.key());
        return;
      }
      diff(*ia, *ib, path + "/" + ia.key(), out);
    }
  } else if (a.is_array()) {
    if (a.size() != b.size()) {
      out.push_back(path);
      return;
    }
    for (std::size_t i = 0; i < a.size(); ++i) diff(a[i], b[i], path + "/" + std::to_string(i), out);
  } else if (a != b) {
    out.push_back(path);
  }
}

std::vector<std::string> differences(const Json& a, const Json& b) {
  std::vector<std::string> out;
  diff(a, b, "", out);
  return out;
}

}  // namespace

TEST(CorpusColors, EveryStoreColourParsesAndRoundTrips) {
  RAVOK_REQUIRE_SHARED("corpus");
  std::map<core::ColorType, int> by_type;
  for (const Store& store : corpus_stores()) {
    std::vector<core::ColorLocation> found;
    ASSERT_NO_THROW(found = core::extract_colors_from_objects(store.objects, "objects")) << store.label;
    for (const core::ColorLocation& l : found) {
      ++by_type[l.expression.type];
      EXPECT_NE(l.expression.display_value(), "") << store.label << " " << l.property_path;
      // The JSON form of a colour parses back to the same colour.
      const auto again = core::ColorExpression::parse(l.expression.to_expr());
      ASSERT_TRUE(again.has_value()) << store.label << " " << l.property_path;
      EXPECT_EQ(again->display_value(), l.expression.display_value()) << store.label << " " << l.property_path;
      if (l.expression.type == core::ColorType::HEX_LITERAL) {
        EXPECT_NO_THROW(core::normalize_hex(*l.expression.hex)) << store.label << " " << l.property_path;
      }
    }
  }
  EXPECT_GT(by_type[core::ColorType::THEME_DATA_COLOR], 0);
}

// The PBIR stores of the corpus colour through the theme palette only, so
// each theme colour is first written over as a hex literal of its own
// (through the same path navigation), and each of those colours is then
// replaced in turn.
TEST(CorpusColors, StoreReplacementChangesExactlyTheMatchedLeaves) {
  RAVOK_REQUIRE_SHARED("corpus");
  int replaced = 0;
  for (const Store& store : corpus_stores()) {
    Json seeded = store.objects;
    std::vector<std::string> targets;
    const auto original = core::extract_colors_from_objects(store.objects, "objects");
    for (std::size_t i = 0; i < original.size(); ++i) {
      const core::ColorLocation& l = original[i];
      if (l.expression.type != core::ColorType::THEME_DATA_COLOR) continue;
      const std::string hex = fmt::format("#{:06X}", (i % 3) + 1);
      if (!core::set_color_node_at(seeded, l, core::_hex_literal_expr(hex))) continue;
      if (std::find(targets.begin(), targets.end(), hex) == targets.end()) targets.push_back(hex);
    }
    const auto seeded_colors = core::extract_colors_from_objects(seeded, "objects");
    ASSERT_EQ(seeded_colors.size(), original.size()) << store.label;

    for (const std::string& target : targets) {
      Json copy = seeded;
      const auto done = core::replace_hex_in_objects(copy, target, kNewHex, "objects");
      const std::vector<std::string> changed = differences(seeded, copy);
      ASSERT_EQ(changed.size(), done.size()) << store.label << " " << target;
      ASSERT_FALSE(done.empty()) << store.label << " " << target;
      for (const std::string& path : changed) {
        const Json::json_pointer pointer(path);
        ASSERT_TRUE(path.ends_with("/Literal/Value")) << store.label << " " << path;
        EXPECT_EQ(seeded.at(pointer), Json("'" + target + "'")) << store.label << " " << path;
        EXPECT_EQ(copy.at(pointer), Json("'#0A0B0C'")) << store.label << " " << path;
      }
      for (const auto& l : done) EXPECT_EQ(l.expression.hex, target);
      const auto after = core::extract_colors_from_objects(copy, "objects");
      ASSERT_EQ(after.size(), seeded_colors.size()) << store.label;
      for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].property_path, seeded_colors[i].property_path);
      replaced += static_cast<int>(done.size());
    }
  }
  EXPECT_GT(replaced, 0);
}

TEST(CorpusColors, ThemeColoursListAndReplace) {
  RAVOK_REQUIRE_SHARED("corpus");
  int themes = 0;
  for (const fs::path& path : corpus_themes()) {
    const Json theme = core::read_json_file(path);
    if (!theme.is_object() || core::find(theme, "dataColors") == nullptr) continue;
    ++themes;
    const auto found = core::extract_theme_colors(theme);
    ASSERT_FALSE(found.empty()) << path;
    for (const auto& l : found) EXPECT_NO_THROW(core::normalize_hex(*l.expression.hex)) << path << " " << l.object_name;

    const std::string target = core::_match_hex(*found.front().expression.hex);
    Json copy = theme;
    Json dry = theme;
    const auto planned = core::replace_hex_in_theme(dry, target, kNewHex, true);
    EXPECT_EQ(dry, theme);
    const auto done = core::replace_hex_in_theme(copy, target, kNewHex);
    EXPECT_EQ(planned, done);
    const std::vector<std::string> changed = differences(theme, copy);
    ASSERT_EQ(changed.size(), done.size()) << path;
    for (std::size_t i = 0; i < changed.size(); ++i) {
      const Json::json_pointer pointer(changed[i]);
      EXPECT_EQ(core::_match_hex(theme.at(pointer).get<std::string>()), target) << path << " " << changed[i];
      EXPECT_EQ(copy.at(pointer), Json(kNewHex)) << path << " " << changed[i];
    }
  }
  EXPECT_GT(themes, 0);
}
