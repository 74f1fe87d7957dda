#include "ravok/core/tree_builder.hpp"

#include <gtest/gtest.h>

#include "output_fixture.hpp"

namespace ravok::core {
namespace {

using ravok_test::OutputTest;

std::string rendered(const ValidationTreeNode& root, term::ColorSystem colors = term::ColorSystem::None) {
  OutputCapture capture(
      OutputCaptureOptions{.terminal = colors != term::ColorSystem::None, .width = 80, .color_system = colors});
  console().print(render_tree_to_rich(root));
  return capture.out();
}

class ValidationTree : public OutputTest {
 protected:
  std::unique_ptr<ValidationTreeNode> example() {
    PagesData pages{
        {"Overview", PageEntry{"✗", "", {{"card1", "bad", "error"}, {"chart1", "", "success"}}}},
        {"Details", PageEntry{"✓", "Valid", {}}},
    };
    return build_validation_tree_structure("Sales", {{"report.json", "", "success"}, {"version.json", "", "warning"}},
                                           pages, WarningsDict{{"version.json", "old schema"}});
  }
};

TEST_F(ValidationTree, ExampleAsPlainText) {
  EXPECT_EQ(rendered(*example()),
            "✗ Sales\n"
            "✓ ├── report.json\n"
            "⚠ ├── version.json (old schema)\n"
            "✗ ├── Overview/page.json\n"
            "✗ │   ├── card1/visual.json\n"
            "✓ │   └── chart1/visual.json\n"
            "✓ └── Details/page.json\n");
}

TEST_F(ValidationTree, ExampleStyles) {
  const std::string dim = "\x1b[2m", red = "\x1b[31m", green = "\x1b[32m", yellow = "\x1b[33m", cyan = "\x1b[36m",
                    end = "\x1b[0m";
  EXPECT_EQ(rendered(*example(), term::ColorSystem::Standard),
            red + "✗" + end + " " + cyan + "Sales" + end + "\n" + green + "✓" + end + " " + dim + "├── report.json" +
                end + "\n" + yellow + "⚠" + end + " " + dim + "├── " + end + yellow + "version.json" + end +
                "\x1b[2;33m (old schema)" + end + "\n" + red + "✗" + end + " " + dim + "├── " + end + red +
                "Overview/page.json" + end + "\n" + red + "✗" + end + " " + dim + "│   ├── " + end + red +
                "card1/visual.json" + end + "\n" + green + "✓" + end + " " + dim + "│   └── chart1/visual.json" + end +
                "\n" + green + "✓" + end + " " + dim + "└── Details/page.json" + end + "\n");
}

TEST_F(ValidationTree, StructureOfTheExample) {
  auto root = example();
  EXPECT_EQ(root->status, "✗");
  EXPECT_EQ(root->node_type, "report");
  ASSERT_EQ(root->children.size(), 4u);
  EXPECT_EQ(root->children[1]->warning, "old schema");
  EXPECT_EQ(root->children[2]->name, "Overview/page.json");
  EXPECT_EQ(root->children[2]->node_type, "file");
  ASSERT_EQ(root->children[2]->children.size(), 2u);
  EXPECT_EQ(root->children[2]->children[0]->status, "✗");
  EXPECT_TRUE(root->children[3]->children.empty());
}

TEST_F(ValidationTree, EmptyReportIsOneLine) {
  auto root = build_validation_tree_structure("Sales", {}, {});
  EXPECT_EQ(root->status, "✓");
  EXPECT_EQ(rendered(*root), "✓ Sales\n");
}

TEST_F(ValidationTree, RootStatus) {
  struct Case {
    std::vector<StatusEntry> files;
    PagesData pages;
    const char* root;
  };
  std::vector<Case> cases = {
      {{{"a", "", "warning"}, {"b", "", "warning"}, {"c", "", "error"}}, {}, "✗"},
      {{{"a", "", "warning"}}, {}, "⚠"},
      {{}, {{"P", PageEntry{"⚠", "", {}}}}, "⚠"},
      {{}, {{"P", PageEntry{"✓", "", {{"v", "", "error"}}}}}, "✗"},
      {{{"a", "", "info"}}, {}, "✓"},
      {{}, {{"P", PageEntry{"error", "", {}}}}, "✓"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_validation_tree_structure("R", c.files, c.pages)->status, c.root);
}

TEST_F(ValidationTree, PageStatusIsTakenAsGiven) {
  PagesData pages{{"P", PageEntry{"✓", "", {{"v", "", "error"}}}}, {"Q", PageEntry{"error", "", {}}}};
  auto root = build_validation_tree_structure("R", {{"x.json", "", "info"}}, pages);
  EXPECT_EQ(rendered(*root),
            "✗ R\n"
            "✗ ├── x.json\n"
            "✓ ├── P/page.json\n"
            "✗ │   └── v/visual.json\n"
            "error └── Q/page.json\n");
  EXPECT_EQ(_status_color(std::string("error")), "red");
  EXPECT_EQ(_status_color(std::nullopt), "red");
  EXPECT_EQ(_status_color(std::string("⚠")), "yellow");
  EXPECT_EQ(_status_color(std::string("✓")), "green");
}

TEST_F(ValidationTree, WarningKeys) {
  PagesData pages{{"P1", PageEntry{"✓", "", {{"v", "", "success"}}}},
                  {"P2", PageEntry{"✓", "", {{"v", "", "success"}}}}};
  WarningsDict warnings{
      {"page/P1", "page note"}, {"visual/v", "visual note"}, {"missing.json", "ignored"}, {"P2", "ignored too"}};
  auto root =
      build_validation_tree_structure("R", {{"a.json", "", "success"}, {"a.json", "", "success"}}, pages, warnings);
  EXPECT_EQ(rendered(*root),
            "✓ R\n"
            "✓ ├── a.json\n"
            "✓ ├── a.json\n"
            "✓ ├── P1/page.json (page note)\n"
            "✓ │   └── v/visual.json (visual note)\n"
            "✓ └── P2/page.json\n"
            "✓     └── v/visual.json (visual note)\n");
}

TEST_F(ValidationTree, HandBuiltNodes) {
  ValidationTreeNode root("Root", std::nullopt, "report", "never shown");
  auto& page = root.add_child(ValidationTreeNode("Page", "✓", "page", "not shown"));
  page.add_child(ValidationTreeNode("Visual", "⚠", "visual", "not shown"));
  page.add_child(ValidationTreeNode("file.json", std::nullopt, "file", "shown"));
  root.add_child(ValidationTreeNode("other", "", "custom"));
  EXPECT_EQ(rendered(root),
            "Root\n"
            "✓ ├── Page\n"
            "⚠ │   ├── Visual\n"
            "│   └── file.json (shown)\n"
            "└── other\n");
  const std::string dim = "\x1b[2m", red = "\x1b[31m", end = "\x1b[0m";
  std::string styled = rendered(root, term::ColorSystem::Standard);
  EXPECT_NE(styled.find(dim + "│   └── " + end + red + "file.json" + end), std::string::npos) << styled;
  EXPECT_NE(styled.find(dim + "└── " + end + "other\n"), std::string::npos) << styled;
  EXPECT_NE(styled.find(dim + "├── " + end + "\x1b[36mPage" + end), std::string::npos) << styled;
}

}  // namespace
}  // namespace ravok::core
