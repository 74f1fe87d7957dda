#include <gtest/gtest.h>

#include <deque>

#include "../_report/report_fixture.hpp"
#include "ravok_object_model/_page/cloning.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/page.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_json;

// Hands out the given candidates in order, then "" for ever; counts calls.
struct Sequence {
  explicit Sequence(std::vector<Json> values) : values(values.begin(), values.end()) {}
  Json operator()() {
    ++calls;
    if (values.empty()) return "";
    Json next = values.front();
    values.pop_front();
    return next;
  }
  std::deque<Json> values;
  int calls = 0;
};

_page::cloning::PageCloneGenerators generators(Sequence& page, Sequence& visual, Sequence& filter) {
  return {[&page] { return page(); }, [&visual] { return visual(); }, [&filter] { return filter(); }};
}

Json filters_named(std::initializer_list<const char*> names) {
  Json filters = Json::array();
  for (const char* name : names) filters.push_back(Json{{"name", name}, {"type", "Categorical"}});
  return Json{{"filters", filters}};
}

// A report whose page "src" holds a group "g" with "v1" inside it, a plain
// "v2", two page filters, a drillthrough binding and two interactions; a
// second page "other" holds more identities.
class PageCloneTest : public ReportTest {
protected:
  PageCloneTest() {
    ravok_test::ReportSpec spec;
    spec.pages = {ravok_test::PageSpec{"src", "src", "Detail", false,
                                       {ravok_test::VisualSpec{"g", "g", "card"}, ravok_test::VisualSpec{"v1", "v1", "card"},
                                        ravok_test::VisualSpec{"v2", "v2", "card"}}},
                  ravok_test::PageSpec{"other", "other", "Other", false, {ravok_test::VisualSpec{"ov", "ov", "card"}}}};
    spec.page_order = std::vector<std::string>{"src", "other"};
    ravok_test::write_report(report_dir(), spec);
    const fs::path page_dir = definition() / "pages" / "src";
    Json page = core::read_json_file(page_dir / "page.json");
    page["filterConfig"] = filters_named({"pf1", "pf2"});
    page["pageBinding"] = Json{{"name", "bind"},
                               {"type", "Drillthrough"},
                               {"parameters", Json::array({Json{{"name", "p1"}, {"boundFilter", "pf1"}},
                                                           Json{{"name", "p2"}}})}};
    page["visualInteractions"] = Json::array({Json{{"source", "v1"}, {"target", "v2"}, {"type", "NoFilter"}},
                                              Json{{"source", "v2"}, {"target", "v1"}, {"type", "NoFilter"}}});
    write_json(page_dir / "page.json", page);
    edit_visual(page_dir / "visuals" / "g", [](Json& v) { v["visualGroup"] = Json{{"displayName", "Group"}}; });
    edit_visual(page_dir / "visuals" / "v1", [](Json& v) {
      v["parentGroupName"] = "g";
      v["filterConfig"] = filters_named({"vf1"});
    });
    Json report_json = core::read_json_file(definition() / "report.json");
    report_json["filterConfig"] = filters_named({"rf1"});
    write_json(definition() / "report.json", report_json);
    report_ = Report::load_from_dir(report_dir());
  }

  static void edit_visual(const fs::path& folder, const std::function<void(Json&)>& edit) {
    Json visual = core::read_json_file(folder / "visual.json");
    edit(visual);
    write_json(folder / "visual.json", visual);
  }

  std::shared_ptr<Report> report_;
};

TEST_F(PageCloneTest, IdsAreDrawnInTheirOrderAndEveryReferenceFollows) {
  auto source = report_->get_page("src");
  const Json source_json = source->_json();
  // Reserved, empty and non-text candidates are passed over.
  Sequence pages({"src", "other", "", 5, "newpage"});
  Sequence visuals({"v1", "ov", "nv1", "nv2", "nv3"});
  Sequence filters({"pf1", "rf1", "bind", "p2", "vf1", "f01", "f02", "f03", "f04", "f05", "f06"});
  auto clone = source->clone(std::nullopt, generators(pages, visuals, filters));

  const Json& data = clone->_json();
  EXPECT_EQ(data["name"], "newpage");
  EXPECT_EQ(data["displayName"], "Detail (Copy)");
  EXPECT_EQ(data["pageBinding"]["name"], "f01");
  EXPECT_EQ(data["pageBinding"]["type"], "Drillthrough");
  EXPECT_EQ(data["filterConfig"]["filters"][0]["name"], "f02");
  EXPECT_EQ(data["filterConfig"]["filters"][1]["name"], "f03");
  EXPECT_EQ(data["pageBinding"]["parameters"][0], (Json{{"name", "f05"}, {"boundFilter", "f02"}}));
  EXPECT_EQ(data["pageBinding"]["parameters"][1], (Json{{"name", "f06"}}));
  EXPECT_EQ(data["visualInteractions"][0], (Json{{"source", "nv2"}, {"target", "nv3"}, {"type", "NoFilter"}}));
  EXPECT_EQ(data["visualInteractions"][1], (Json{{"source", "nv3"}, {"target", "nv2"}, {"type", "NoFilter"}}));

  const auto& pending = clone->_pending_visuals();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0]->name(), "nv1");
  EXPECT_EQ(pending[1]->name(), "nv2");
  EXPECT_EQ(pending[1]->_data()["name"], "nv2");
  EXPECT_EQ(pending[1]->_data()["parentGroupName"], "nv1");
  EXPECT_EQ(pending[1]->_data()["filterConfig"]["filters"][0]["name"], "f04");
  EXPECT_TRUE(pending[0]->_data().contains("visualGroup"));
  EXPECT_FALSE(pending[2]->_data().contains("parentGroupName"));
  for (const auto& visual : pending) EXPECT_EQ(visual->path(), std::nullopt);

  EXPECT_EQ(clone->path(), std::nullopt);
  EXPECT_EQ(clone->parent(), nullptr);
  EXPECT_TRUE(clone->visuals().empty());
  EXPECT_EQ(source->_json(), source_json);
  EXPECT_EQ(source->get_visual("v1")->_data()["filterConfig"]["filters"][0]["name"], "vf1");
}

TEST_F(PageCloneTest, AnIdThatCannotBeDrawnFailsAfterAHundredCandidates) {
  struct Case {
    std::vector<Json> page, visual, filter;
    std::string message;
  };
  std::vector<Case> cases{
      {{}, {}, {}, "Unable to generate a unique page ID"},
      {{"np"}, {}, {}, "Unable to generate a unique visual ID"},
      {{"np"}, {"a", "b", "c"}, {}, "Unable to generate a unique pageBinding ID"},
      {{"np"}, {"a", "b", "c"}, {"f1", "f2", "f3", "f4"}, "Unable to generate a unique pageBinding parameter ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Sequence pages(c.page), visuals(c.visual), filters(c.filter);
    expect_throw_msg<core::ValueError>(
        [&] { report_->get_page("src")->clone("x", generators(pages, visuals, filters)); }, c.message);
    EXPECT_EQ(pages.calls + visuals.calls + filters.calls,
              static_cast<int>(c.page.size() + c.visual.size() + c.filter.size()) + 100);
  }
}

TEST_F(PageCloneTest, AGivenDisplayNameIsUsedVerbatim) {
  auto page = report_->get_page("src");
  EXPECT_EQ(page->clone(" Other ")->display_name(), " Other ");
  EXPECT_EQ(page->clone("")->display_name(), "Detail (Copy)");
  auto unnamed = Page::create(Json{{"name", "p"}}, ".", ".");
  EXPECT_EQ(unnamed->clone()->display_name(), " (Copy)");
  EXPECT_FALSE(unnamed->clone()->_json().contains("pageBinding"));
}

TEST_F(PageCloneTest, GroupProblemsOfTheSourceAreRefused) {
  auto page = report_->get_page("src");
  page->get_visual("v2")->_data()["parentGroupName"] = "v1";
  expect_throw_msg<core::ValueError>([&] { page->clone(); },
                                     "Visual v2 parentGroupName does not reference a visual group: v1");
  page->get_visual("v2")->_data()["parentGroupName"] = nullptr;
  expect_throw_msg<core::ValueError>([&] { page->clone(); }, "Visual v2 references unknown parentGroupName: None");
}

TEST_F(PageCloneTest, AMalformedSourceIsRefusedBeforeAnyIdIsDrawn) {
  struct Case {
    Json page;
    std::string message;
  };
  const std::vector<Case> cases{
      {{{"visualInteractions", "x"}}, "page visualInteractions must be a list"},
      {{{"visualInteractions", Json::array({1})}}, "page visualInteractions[0] must be an object"},
      {{{"visualInteractions", Json::array({Json{{"source", 5}}})}},
       "visualInteractions source references unknown visual: 5"},
      {{{"visualInteractions", Json::array({Json::object()})}},
       "visualInteractions source references unknown visual: None"},
      {{{"filterConfig", "x"}}, "source page filterConfig must be an object"},
      {{{"filterConfig", Json{{"filters", 3}}}}, "source page filterConfig.filters must be a list"},
      {{{"filterConfig", Json{{"filters", Json::array({Json::object(), 2})}}}},
       "source page filterConfig.filters[1] must be an object"},
      {{{"filterConfig", Json{{"filters", Json::array({Json{{"name", ""}}})}}}},
       "source filter name must be a non-empty string"},
      {{{"pageBinding", Json::array()}}, "pageBinding must be an object"},
      {{{"pageBinding", Json::object()}}, "pageBinding.name must be a non-empty string"},
      {{{"pageBinding", Json{{"name", "b"}, {"parameters", Json::array({Json::object(), 3})}}}},
       "pageBinding parameters[1] must be an object"},
      {{{"pageBinding", Json{{"name", "b"}, {"parameters", Json::array({Json{{"name", 1}}})}}}},
       "pageBinding.parameters[0].name must be a non-empty string"},
      {{{"pageBinding", Json{{"name", "b"}, {"parameters", Json::array({Json{{"name", "p"}, {"boundFilter", "zz"}}})}}}},
       "pageBinding.parameters[0].boundFilter references unknown page filter: 'zz'"},
      {{{"pageBinding", Json{{"name", "b"}, {"parameters", Json::array({Json{{"name", "p"}, {"boundFilter", nullptr}}})}}}},
       "pageBinding.parameters[0].boundFilter references unknown page filter: None"},
      {{{"filterConfig", filters_named({"d", "d"})},
        {"pageBinding", Json{{"name", "b"}, {"parameters", Json::array({Json{{"name", "p"}, {"boundFilter", "d"}}})}}}},
       "pageBinding.parameters[0].boundFilter references an ambiguous page filter: 'd'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Sequence pages({}), visuals({}), filters({});
    auto page = Page::create(c.page, ".", ".");
    expect_throw_msg<core::ValueError>([&] { page->clone(std::nullopt, generators(pages, visuals, filters)); },
                                       c.message);
    EXPECT_EQ(pages.calls, 0);
  }
}

TEST_F(PageCloneTest, AnotherPageOfTheReportWithABadFilterConfigurationStopsTheClone) {
  report_->get_page("other")->_json()["filterConfig"] = "broken";
  expect_throw_msg<core::ValueError>([&] { report_->get_page("src")->clone(); },
                                     "attached page other filterConfig must be an object");
}

}  // namespace
}  // namespace ravok_object_model
