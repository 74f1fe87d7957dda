// The Markdown outline of a report.

#include <gtest/gtest.h>

#include "field_work_fixture.hpp"

namespace ravok_object_model {
namespace {

using namespace field_work;

class DescriptionTest : public ReportTest {
protected:
  static PageFiles page_with(const std::string& folder, Json json, const std::vector<std::string>& types) {
    PageFiles page{folder, std::move(json)};
    for (std::size_t i = 0; i < types.size(); ++i) {
      const std::string name = folder + "v" + std::to_string(i);
      page.visuals.emplace_back(name, visual_doc(name, types[i], {}));
    }
    return page;
  }
};

TEST_F(DescriptionTest, OutlineListsEveryPageWithSizeMarksAndVisualsByType) {
  write_pbir(report_dir(), Json{{"themeCollection", Json::object()}},
             {
                 page_with("a", Json{{"name", "a"}, {"displayName", "Ties"}},
                           {"card", "slicer", "card", "slicer", "tableEx"}),
                 page_with("b", Json{{"name", "b"}, {"displayName", "Five types"}, {"width", 1920}, {"height", 1080}},
                           {"card", "slicer", "tableEx", "map", "donutChart", "map"}),
                 page_with("c", Json{{"name", "c"}, {"displayName", "Four types"}},
                           {"card", "slicer", "tableEx", "map"}),
                 page_with("d",
                           Json{{"name", "d"},
                                {"displayName", "Tip"},
                                {"visibility", "HiddenInViewMode"},
                                {"type", "Tooltip"},
                                {"width", 320},
                                {"height", 240}},
                           {"card"}),
                 page_with("e", Json{{"name", "e"}, {"displayName", "Empty"}, {"type", ""}}, {}),
             },
             "Sales Overview");
  auto report = Report::load_from_dir(report_dir());
  EXPECT_EQ(report->describe(),
            "# Sales Overview (5 pages)\n"
            "- **Ties** (1280x720) - 5 visuals: 2 cards, 2 slicers, 1 tableEx\n"
            "- **Five types** (1920x1080) - 6 visuals: 2 maps, 1 card, 1 slicer, 1 tableEx, ...\n"
            "- **Four types** (1280x720) - 4 visuals: 1 card, 1 slicer, 1 tableEx, 1 map\n"
            "- **Tip** (320x240) (hidden) [Tooltip] - 1 visuals: 1 card\n"
            "- **Empty** (1280x720) - no visuals");
  EXPECT_EQ(report->describe(false),
            "# Sales Overview (5 pages)\n"
            "- **Ties** (1280x720)\n"
            "- **Five types** (1920x1080)\n"
            "- **Four types** (1280x720)\n"
            "- **Tip** (320x240) (hidden) [Tooltip]\n"
            "- **Empty** (1280x720)");
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(DescriptionTest, AReportWithoutPagesOrDisplayNameIsHeadedByItsFolderName) {
  write_pbir(report_dir(), Json{{"themeCollection", Json::object()}}, {});
  EXPECT_EQ(Report::load_from_dir(report_dir())->describe(), "# Sales (0 pages)");
  ravok_test::write_json(report_dir() / ".platform", Json{{"metadata", Json{{"displayName", ""}}}});
  EXPECT_EQ(Report::load_from_dir(report_dir())->describe(), "# Sales (0 pages)");
}

}  // namespace
}  // namespace ravok_object_model
