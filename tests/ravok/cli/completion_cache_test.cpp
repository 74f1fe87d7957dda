#include "ravok/cli/completion_cache.hpp"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include "ravok/cli/app.hpp"
#include "ravok/cli/help.hpp"
#include "ravok/core/completion.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok::cli;
using ravok_object_model::Json;
namespace rom = ravok_object_model::core;

class CompletionCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("RAVOK_RUNTIME_PROFILE");
    CLI::App* ls = root_.command("ls", "List reports\nSecond line", in_panel(P_BROWSE));
    ls->add_flag("--json,-j")->description("Output as [cyan]JSON[/cyan]");
    set_choices(ls->add_option("--sort"), {"name", "size"})->description("Sort order");
    ls->add_option("--include")->group("")->description("Hidden include");
    set_path_completion(ls->add_option("report"), PathCompletion::Report);
    CLI::App* tree = root_.command("tree", "", hidden_entry());
    set_path_completion(tree->add_option("first"), PathCompletion::Report);
    set_path_completion(tree->add_option("second"), PathCompletion::Path);
    tree->add_option("third");
    tree->add_flag("--show,!--no-show")->description("Show");

    auto pages = make_group("Page operations (rename)\n\nExamples:");
    pages->add_subcommand("rename", "Rename a page");
    auto sub = make_group("Nested group");
    sub->name("nested");
    pages->add_subcommand(sub);
    pages->add_subcommand("zzz", "Plain after group");
    root_.add_group(pages, "pages", in_panel(P_OBJECTS), "Attach-time help is not used");
    root_.add_group(pages, "page", hidden_entry());
    root_.add_group(make_group("Schema ✓"), "schema", in_panel(P_WORKFLOW));
  }

  ravok_test::ScopedEnv env_;
  OrderedGroup root_{_build_help_text(FAB_STATUS_PLACEHOLDER)};
};

TEST_F(CompletionCacheTest, DocumentShape) {
  Json doc = completion_document(root_);
  EXPECT_EQ(doc["version"], "4:developer:script=0");
  // Commands first, then groups with their own description (not the text
  // they were attached with); hidden ones too.
  EXPECT_EQ(doc["commands"].dump(),
            R"j({"ls":{"help":"List reports"},"tree":{"help":""},"pages":{"help":"Page operations (rename)"},"page":{"help":"Page operations (rename)"},"schema":{"help":"Schema ✓"}})j");

  const Json& tree = doc["command_tree"];
  EXPECT_EQ(tree["help"], "Edit, check and convert local Power BI reports (PBIR format)");
  EXPECT_EQ(tree["path_completion"], false);
  std::vector<std::string> root_options;
  for (const auto& o : tree["options"]) root_options.push_back(o["names"][0]);
  EXPECT_EQ(root_options.size(), 12u);
  EXPECT_EQ(root_options.back(), "--help");
  EXPECT_EQ(tree["options"][6].dump(),
            R"({"names":["--output-format"],"help":"Stdout format for commands that support structured output.","takes_value":true,"choices":["text","json"]})");
  EXPECT_EQ(tree["options"][4]["names"].dump(), R"(["--version","-V"])");

  std::vector<std::string> subs;
  for (const auto& [k, v] : tree["subcommands"].items()) subs.push_back(k);
  EXPECT_EQ(subs, (std::vector<std::string>{"ls", "tree", "pages", "page", "schema"}));
  const Json& ls = tree["subcommands"]["ls"];
  EXPECT_EQ(ls["help"], "List reports");
  EXPECT_EQ(ls["path_completion"], "report");
  EXPECT_EQ(ls["options"].dump(),
            R"j([{"names":["--json","-j"],"help":"Output as JSON","takes_value":false,"choices":[]},)j"
            R"j({"names":["--sort"],"help":"Sort order","takes_value":true,"choices":["name","size"]},)j"
            R"j({"names":["--include"],"help":"Hidden include","takes_value":true,"choices":[]}])j");
}

TEST_F(CompletionCacheTest, CommandNodes) {
  Json doc = completion_document(root_);
  const Json& subs = doc["command_tree"]["subcommands"];
  const Json& tree = subs["tree"];
  EXPECT_EQ(tree["path_completion"], "path");
  EXPECT_EQ(tree["options"].dump(), R"([{"names":["--show","--no-show"],"help":"Show","takes_value":false,"choices":[]}])");
  EXPECT_EQ(tree["subcommands"].dump(), "{}");

  const Json& pages = subs["pages"];
  EXPECT_EQ(pages["help"], "Page operations (rename)");
  EXPECT_EQ(pages["path_completion"], false);
  EXPECT_EQ(pages["options"].dump(), "[]");
  std::vector<std::string> names;
  for (const auto& [k, v] : pages["subcommands"].items()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"rename", "zzz", "nested"}));
  EXPECT_EQ(subs["page"], pages);
}

TEST_F(CompletionCacheTest, WritesAsciiJsonWithoutFinalLineBreak) {
  ravok_test::TempDir tmp;
  auto file = tmp / "deep" / "commands.json";
  EXPECT_EQ(_generate_completion_cache(root_, file), file);
  std::string text = ravok_test::read_file(file);
  EXPECT_NE(text.back(), '\n');
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_NE(text.find(R"("help": "Schema \u2713")"), std::string::npos);
  EXPECT_NE(text.find("\"options\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"subcommands\": {}"), std::string::npos);
  EXPECT_EQ(rom::parse_json(text), completion_document(root_));
  // A second generation gives the same bytes.
  _generate_completion_cache(root_, file);
  EXPECT_EQ(ravok_test::read_file(file), text);
}

TEST_F(CompletionCacheTest, DefaultLocationIsThePerUserCache) {
  auto path = _generate_completion_cache(root_);
  EXPECT_EQ(path, rom::get_app_paths().completion_metadata_file);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(CompletionCacheTest, RealRegistrationIncludesHiddenGroups) {
  auto root = build_app();
  Json doc = completion_document(*root);
  for (const char* name : {"merge", "page", "filter", "bookmark", "annotation", "capabilities"})
    EXPECT_TRUE(doc["commands"].contains(name)) << name;
  EXPECT_EQ(doc["commands"]["capabilities"], doc["commands"]["schema"]);
}

}  // namespace
