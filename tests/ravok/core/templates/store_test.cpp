#include "ravok/core/templates/store.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "templates_fixture.hpp"

namespace ravok_test {
namespace {

namespace store = ravok::core::templates;
namespace rom = ravok_object_model::core;

using StoreTest = TemplatesTest;

Json meta(const std::string& author) { return {{"author", author}}; }

TEST_F(StoreTest, MissingManifestIsAnEmptyLibraryAndIsNotWritten) {
  EXPECT_TRUE(store::list_entries("pages", {{"author", "Unknown"}}).empty());
  EXPECT_EQ(store::manifest_entry("pages", "x"), Json::object());
  EXPECT_EQ(store::load_manifest("pages"), (Json{{"templates", Json::object()}}));
  EXPECT_TRUE(fs::is_directory(library("pages")));
  EXPECT_FALSE(fs::exists(library("pages") / "manifest.json"));
}

TEST_F(StoreTest, UpsertKeepsPlacesAndOtherMembers) {
  store::upsert_manifest_entry("reports", "solo", meta("a"));
  EXPECT_EQ(read_json_file(library("reports") / "manifest.json"),
            (Json{{"templates", {{"solo", meta("a")}}}}));

  write_json(library("pages") / "manifest.json", Json{{"version", 2}, {"templates", {{"b", meta("1")}}}, {"extra", true}});
  store::upsert_manifest_entry("pages", "a", meta("2"));
  store::upsert_manifest_entry("pages", "b", Json{{"description", "whole"}});
  const Json manifest = read_json_file(library("pages") / "manifest.json");
  EXPECT_EQ(manifest.dump(), Json({{"version", 2},
                                   {"templates", {{"b", {{"description", "whole"}}}, {"a", meta("2")}}},
                                   {"extra", true}})
                                 .dump());
}

TEST_F(StoreTest, ListingFillsMissingColumnsButKeepsNullAndSortsByCodePoint) {
  write_json(library("pages") / "manifest.json",
             Json{{"templates", {{"b", Json::object()}, {"A", {{"author", nullptr}}}, {"a", {{"author", "Ann"}}}}}});
  const auto rows = store::list_entries("pages", {{"author", "Unknown"}, {"visual_count", 0}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Json(rows[0]), Json::array({"A", nullptr, 0}));
  EXPECT_EQ(Json(rows[1]), Json::array({"a", "Ann", 0}));
  EXPECT_EQ(Json(rows[2]), Json::array({"b", "Unknown", 0}));
  EXPECT_TRUE(store::manifest_entry("pages", "A").is_object());
  write_json(library("pages") / "manifest.json", Json{{"templates", {{"n", nullptr}}}});
  EXPECT_TRUE(store::manifest_entry("pages", "n").is_null());
}

TEST_F(StoreTest, DamagedManifestFailsAndIsNeverReplaced) {
  for (const std::string text : {"{\"templates\": {", "{\"templates\": {\"a\": NaN}}"}) {
    write_file(library("pages") / "manifest.json", text);
    EXPECT_THROW(store::load_manifest("pages"), rom::ValueError) << text;
    EXPECT_THROW(store::upsert_manifest_entry("pages", "x", meta("a")), rom::ValueError) << text;
    EXPECT_THROW(store::list_entries("pages", {}), rom::ValueError) << text;
    EXPECT_EQ(read_file(library("pages") / "manifest.json"), text);
  }
}

TEST_F(StoreTest, ManifestOfTheWrongShapeIsRefused) {
  const fs::path path = library("pages") / "manifest.json";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "the top level must be an object"},
      {"{\"templates\": []}", "\"templates\" must be an object"},
  };
  for (const auto& [text, reason] : cases) {
    write_file(path, text);
    expect_throw_msg<rom::ValueError>([&] { store::list_entries("pages", {}); },
                                      "Invalid template manifest " + path.string() + ": " + reason);
    EXPECT_THROW(store::upsert_manifest_entry("pages", "x", meta("a")), rom::ValueError);
    EXPECT_EQ(read_file(path), text);
  }
}

TEST_F(StoreTest, NamesMustBeOnePathComponent) {
  write_file(tmp_ / "src" / "f.txt", "x");
  for (const std::string name : {"", ".", "..", "a/b", "a\\b", "C:x", "../escape"}) {
    EXPECT_THROW(store::copy_dir_into_library("pages", name, tmp_ / "src", true), rom::ValueError) << name;
    EXPECT_FALSE(store::existing_template_path("pages", name)) << name;
  }
  EXPECT_FALSE(fs::exists(tmp_ / "xdg-data" / "ravok-tools" / "escape"));
  EXPECT_FALSE(store::existing_template_path("pages", "absent"));
}

TEST_F(StoreTest, CopyRefusesExistingAndReplacesWholeWithOverwrite) {
  write_file(tmp_ / "one" / "a.txt", "one");
  write_file(tmp_ / "one" / "sub" / "b.txt", "b");
  write_file(tmp_ / "two" / "c.txt", "two");
  const fs::path stored = store::copy_dir_into_library("pages", "t", tmp_ / "one", false);
  EXPECT_EQ(stored, library("pages") / "t");
  EXPECT_EQ(store::existing_template_path("pages", "t"), stored);
  expect_throw_msg<rom::FileExistsError>([&] { store::copy_dir_into_library("pages", "t", tmp_ / "two", false); },
                                         "Template 't' already exists. Use overwrite=True to replace.");
  EXPECT_EQ(snapshot(stored), snapshot(tmp_ / "one"));
  store::copy_dir_into_library("pages", "t", tmp_ / "two", true);
  EXPECT_EQ(snapshot(stored), snapshot(tmp_ / "two"));
  EXPECT_FALSE(fs::exists(library("pages") / "manifest.json"));
}

TEST_F(StoreTest, FailedReplacementKeepsTheStoredTemplate) {
  write_file(tmp_ / "one" / "a.txt", "one");
  const fs::path stored = store::copy_dir_into_library("pages", "t", tmp_ / "one", false);
  write_file(tmp_ / "outside.txt", "secret");
  write_file(tmp_ / "bad" / "c.txt", "bad");
  fs::create_symlink(tmp_ / "outside.txt", tmp_ / "bad" / "link.txt");
  EXPECT_THROW(store::copy_dir_into_library("pages", "t", tmp_ / "bad", true), rom::ValueError);
  EXPECT_EQ(snapshot(stored), snapshot(tmp_ / "one"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(library("pages"))) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"t"});
}

class SeedingTest : public TemplatesTest {
protected:
  void SetUp() override {
    TemplatesTest::SetUp();
    bundled_ = use_own_data() / "pages";
  }
  store::SeedOptions options(bool force = false) {
    return {.default_metadata = [](const std::string& name,
                                   const fs::path& dest) { return Json{{"made", name}, {"at", dest.filename().string()}}; },
            .force = force,
            .label = "page templates"};
  }
  void seed(bool force = false) { store::initialize_builtin_templates("pages", console(), options(force)); }
  std::string take_printed() {
    std::string text = printed();
    out_.str("");
    return text;
  }
  /// The built-in template names in the order the folder lists them.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundled_))
      if (entry.is_directory()) names.push_back(entry.path().filename().string());
    return names;
  }
  Json manifest() const { return read_json_file(library("pages") / "manifest.json"); }
  fs::path bundled_;
};

TEST_F(SeedingTest, MissingBuiltInFolderOnlyCreatesTheLibrary) {
  seed();
  EXPECT_TRUE(fs::is_directory(library("pages")));
  EXPECT_TRUE(fs::is_empty(library("pages")));
  EXPECT_EQ(printed(), "");
}

TEST_F(SeedingTest, SeedsOnceThenSkipsAndForceReplaces) {
  write_file(bundled_ / "a" / "page.json", "{}");
  write_file(bundled_ / "b" / "page.json", "{}");
  write_json(bundled_ / "manifest.json", Json{{"templates", {{"a", Json::object()}, {"b", nullptr}}}});
  const auto order = listed();
  seed();
  EXPECT_EQ(take_printed(), "Initialized page templates: " + order[0] + ", " + order[1] + "\n");
  EXPECT_EQ(manifest()["templates"]["a"], Json::object());
  EXPECT_EQ(manifest()["templates"]["b"], (Json{{"made", "b"}, {"at", "b"}}));

  const Json before = manifest();
  write_file(library("pages") / "a" / "local.txt", "mine");
  seed();
  EXPECT_EQ(take_printed(), "");
  EXPECT_EQ(manifest(), before);
  EXPECT_TRUE(fs::exists(library("pages") / "a" / "local.txt"));

  seed(true);
  EXPECT_EQ(take_printed(), "Updated page templates: " + order[0] + ", " + order[1] + "\n");
  EXPECT_FALSE(fs::exists(library("pages") / "a" / "local.txt"));
  EXPECT_EQ(snapshot(library("pages") / "a"), snapshot(bundled_ / "a"));
}

TEST_F(SeedingTest, NothingToCopyStillWritesTheManifest) {
  write_file(bundled_ / "a" / "page.json", "{}");
  write_file(library("pages") / "a" / "page.json", "{\"mine\": 1}");
  seed();
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(manifest(), (Json{{"templates", Json::object()}}));
  EXPECT_EQ(read_file(library("pages") / "a" / "page.json"), "{\"mine\": 1}");
  // Present in the library but not in the manifest: only force copies it.
  seed(true);
  EXPECT_EQ(printed(), "Initialized page templates: a\n");
  EXPECT_EQ(manifest()["templates"]["a"], (Json{{"made", "a"}, {"at", "a"}}));
}

TEST_F(SeedingTest, DeletedCopyWithRemainingEntryIsRestoredAsUpdated) {
  write_file(bundled_ / "a" / "page.json", "{}");
  write_json(library("pages") / "manifest.json", Json{{"templates", {{"a", {{"custom", true}}}}}});
  seed();
  EXPECT_EQ(printed(), "Updated page templates: a\n");
  EXPECT_EQ(manifest()["templates"]["a"], (Json{{"made", "a"}, {"at", "a"}}));
  EXPECT_TRUE(fs::exists(library("pages") / "a" / "page.json"));
}

TEST_F(SeedingTest, DamagedBuiltInManifestStopsBeforeCopying) {
  write_file(bundled_ / "a" / "page.json", "{}");
  write_file(bundled_ / "manifest.json", "{oops");
  EXPECT_THROW(seed(), rom::ValueError);
  EXPECT_FALSE(fs::exists(library("pages") / "a"));
  EXPECT_FALSE(fs::exists(library("pages") / "manifest.json"));
  EXPECT_EQ(printed(), "");
}

TEST_F(SeedingTest, FileKindStoresJsonFilesButNeverTheManifest) {
  const fs::path themes = tmp_ / "data" / "themes";
  write_file(themes / "dark.json", "{\"name\": \"Dark\"}");
  write_file(themes / "notes.txt", "not a theme");
  write_json(themes / "manifest.json", Json{{"templates", Json::object()}});
  auto opts = options();
  opts.file_based = true;
  opts.label = "templates";
  store::initialize_builtin_templates("themes", console(), opts);
  EXPECT_EQ(printed(), "Initialized templates: dark\n");
  EXPECT_EQ(read_file(library("themes") / "dark.json"), "{\"name\": \"Dark\"}");
  EXPECT_FALSE(fs::exists(library("themes") / "notes.txt"));
  const auto rows = store::list_entries("themes", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "dark");
  EXPECT_EQ(read_json_file(library("themes") / "manifest.json")["templates"]["dark"],
            (Json{{"made", "dark"}, {"at", "dark.json"}}));
}

}  // namespace
}  // namespace ravok_test
