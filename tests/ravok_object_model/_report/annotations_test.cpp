#include <gtest/gtest.h>

#include "ravok_object_model/bpa/tiers.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::read_file;
using ravok_test::write_file;

Json named(const std::string& name, const Json& value) { return Json{{"name", name}, {"value", value}}; }

class ReportAnnotationsTest : public ReportTest {
protected:
  std::shared_ptr<Report> load_with(Json annotations) {
    auto report = write_and_load();
    report->_json()["annotations"] = std::move(annotations);
    return report;
  }
  static std::string dump(const Report& report) { return core::dumps_json(report._json()); }
  static std::vector<std::string> recorded(const Report& report) {
    std::vector<std::string> fields;
    for (const auto& entry : report.history()) {
      if (const auto* change = std::get_if<core::history::Change>(entry.get())) fields.push_back(change->field.value_or(""));
    }
    return fields;
  }
  fs::path rules_file() const { return definition() / ".bpa.json"; }
  static bpa::BpaRule rule(const std::string& id) {
    return bpa::BpaRule(id, "Rule " + id, "Style", 2, bpa::RuleScope::VISUAL, "true");
  }
};

TEST_F(ReportAnnotationsTest, AReportWithoutAnnotationsReadsEmptyAndStaysClean) {
  auto report = write_and_load();
  EXPECT_EQ(report->get_annotation("x"), std::nullopt);
  EXPECT_FALSE(report->has_annotation("x"));
  EXPECT_TRUE(report->list_bpa_ignores().empty());
  report->annotations().push_back(named("loose", "1"));
  EXPECT_FALSE(report->_json().contains("annotations"));
  report->remove_annotation("x");
  EXPECT_FALSE(report->is_dirty());
  EXPECT_FALSE(report->_json().contains("annotations"));
}

TEST_F(ReportAnnotationsTest, ReadsTakeTheFirstEntryOfTheName) {
  auto report = load_with(Json::array({named("a", "1"), Json{{"name", "bare"}}, named("a", "2"), named("n", 7)}));
  EXPECT_EQ(report->get_annotation("a"), "1");
  EXPECT_EQ(report->get_annotation("bare"), std::nullopt);
  EXPECT_FALSE(report->has_annotation("bare"));
  EXPECT_EQ(report->get_annotation("n"), "7");
  report->annotations().push_back(named("live", "yes"));
  EXPECT_EQ(report->get_annotation("live"), "yes");
}

TEST_F(ReportAnnotationsTest, SetUpdatesInPlaceWhileAddMovesToTheEnd) {
  auto report = load_with(Json::array({named("a", "1"), named("b", "x"), named("a", "2")}));
  report->track_history([&](Report& r) {
    r.set_annotation("a", "one");
    r.set_annotation("c", "new");
    EXPECT_EQ(recorded(r), (std::vector<std::string>{"annotation.a", "annotation.c"}));
    EXPECT_EQ(r._json()["annotations"],
              Json::array({named("a", "one"), named("b", "x"), named("a", "2"), named("c", "new")}));
    r.add_annotation("a", "last");
    EXPECT_EQ(r._json()["annotations"], Json::array({named("b", "x"), named("c", "new"), named("a", "last")}));
    r.remove_annotation("c");
    EXPECT_EQ(recorded(r), (std::vector<std::string>{"annotation.a", "annotation.c", "annotations", "annotations"}));
  });
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"annotations"}));
}

TEST_F(ReportAnnotationsTest, AnnotationWritesUndoneAndRedoneGiveTheSameDocuments) {
  auto report = load_with(Json::array({named("a", "1"), named("b", "2")}));
  report->track_history([&](Report& r) {
    const std::string original = dump(r);
    r.set_annotation("a", "changed");
    r.set_annotation("fresh", "v");
    r.add_annotation("b", "moved");
    r.remove_annotation("a");
    r.add_bpa_ignore("RAVOK_NO_TITLE");
    const std::string changed = dump(r);
    EXPECT_EQ(r.undo(5), 5);
    EXPECT_EQ(dump(r), original);
    EXPECT_EQ(r.redo(5), 5);
    EXPECT_EQ(dump(r), changed);
  });

  auto bare = write_and_load();
  bare->track_history([&](Report& r) {
    r.set_annotation("only", "v");
    r.undo();
    EXPECT_EQ(r._json()["annotations"], Json::array());
    r.redo();
    EXPECT_EQ(r._json()["annotations"], Json::array({named("only", "v")}));
  });
}

TEST_F(ReportAnnotationsTest, IgnoreListsReadTheFirstTextEntry) {
  struct Case {
    Json annotations;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases{
      {Json::array({named("bpa-ignore", " A , ,B,  C,")}), {"A", "B", "C"}},
      {Json::array({named("bpa-ignore", "X, X")}), {"X", "X"}},
      {Json::array({named("bpa-ignore", 3), named("bpa-ignore", "RAVOK_NO_TITLE")}), {"RAVOK_NO_TITLE"}},
      {Json::array({named("bpa-ignore", nullptr), named("bpa-ignore", "B")}), {"B"}},
      {Json::array({Json{{"name", "bpa-ignore"}}, named("bpa-ignore", "B")}), {}},
  };
  for (const auto& c : cases) {
    auto report = load_with(c.annotations);
    EXPECT_EQ(report->list_bpa_ignores(), c.ids) << c.annotations;
  }
}

TEST_F(ReportAnnotationsTest, IgnoreListWritesRewriteTheAnnotationAtTheEnd) {
  auto report = load_with(Json::array({named("bpa-ignore", "RAVOK_DROP_SHADOW,RAVOK_HIDDEN_VISUAL"), named("z", "1")}));
  report->add_bpa_ignore("RAVOK_NO_TITLE");
  EXPECT_EQ(report->_json()["annotations"],
            Json::array({named("z", "1"),
                         named("bpa-ignore", "RAVOK_DROP_SHADOW, RAVOK_HIDDEN_VISUAL, RAVOK_NO_TITLE")}));
  report->remove_bpa_ignore("NOT_LISTED");
  EXPECT_EQ(report->get_annotation("bpa-ignore"), "RAVOK_DROP_SHADOW, RAVOK_HIDDEN_VISUAL, RAVOK_NO_TITLE");

  auto doubled = load_with(Json::array({named("bpa-ignore", "RAVOK_DROP_SHADOW,RAVOK_DROP_SHADOW"), named("z", "1")}));
  doubled->add_bpa_ignore("RAVOK_DROP_SHADOW");
  EXPECT_EQ(doubled->_json()["annotations"],
            Json::array({named("z", "1"), named("bpa-ignore", "RAVOK_DROP_SHADOW, RAVOK_DROP_SHADOW")}));
  doubled->remove_bpa_ignore("RAVOK_DROP_SHADOW");
  EXPECT_EQ(doubled->_json()["annotations"], Json::array({named("z", "1")}));
}

TEST_F(ReportAnnotationsTest, RulesLiveInTheDefinitionFolderAndAreWrittenAtOnce) {
  auto report = write_and_load();
  EXPECT_TRUE(report->bpa_rules().empty());
  EXPECT_FALSE(fs::exists(rules_file()));

  report->add_bpa_rule(rule("R1"));
  report->add_bpa_rule(rule("R2"));
  bpa::BpaRule replaced = rule("R1");
  replaced.name = "Replaced";
  report->add_bpa_rule(replaced);
  std::vector<std::string> ids;
  for (const auto& r : report->bpa_rules()) ids.push_back(r->id + ":" + r->name);
  EXPECT_EQ(ids, (std::vector<std::string>{"R2:Rule R2", "R1:Replaced"}));
  EXPECT_FALSE(report->is_dirty());

  report->remove_bpa_rule("R1");
  report->remove_bpa_rule("R2");
  EXPECT_FALSE(fs::exists(rules_file()));
}

TEST_F(ReportAnnotationsTest, RuleWritesKeepUnreadableEntriesOtherKeysAndTheIgnoreList) {
  write_and_load();
  const Json unreadable{{"ID", "BROKEN"}, {"Severity", 9}};
  write_file(rules_file(), core::dumps_json(Json{{"rules", Json::array({rule("R1").to_dict(), unreadable})},
                                                 {"ignore", Json::array({"R9"})},
                                                 {"owner", "team"}}));
  auto report = Report::load_from_dir(report_dir());
  core::ScopedWarningCapture capture;
  report->add_bpa_rule(rule("R2"));
  report->remove_bpa_rule("R1");
  EXPECT_EQ(capture.messages().size(), 2U);
  EXPECT_EQ(capture.messages().front().rfind("[BPA] Skipping invalid rule 'BROKEN'", 0), 0U);
  EXPECT_EQ(core::read_json_file(rules_file()),
            (Json{{"rules", Json::array({rule("R2").to_dict(), unreadable})},
                  {"ignore", Json::array({"R9"})},
                  {"owner", "team"}}));

  // With an ignore list the file stays when the last rule goes.
  write_file(rules_file(), core::dumps_json(Json{{"rules", Json::array({rule("R1").to_dict()})},
                                                 {"ignore", Json::array({"R9"})}}));
  report->remove_bpa_rule("R1");
  EXPECT_EQ(core::read_json_file(rules_file()), (Json{{"rules", Json::array()}, {"ignore", Json::array({"R9"})}}));

  write_file(rules_file(), "{not json");
  EXPECT_THROW(report->add_bpa_rule(rule("R3")), core::JSONDecodeError);
  EXPECT_EQ(read_file(rules_file()), "{not json");
}

}  // namespace
}  // namespace ravok_object_model
