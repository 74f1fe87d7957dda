// Ctrl-C while a copy publishes: the interrupt waits until the copy has
// rolled back.

#include <gtest/gtest.h>

#include "copier_fixture.hpp"
#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace {

std::vector<std::size_t>* g_seen_at_interrupt = nullptr;
std::filesystem::path g_watched;

/// What the watched folder holds when the deferred interrupt takes effect.
void record_interrupt() { g_seen_at_interrupt->push_back(copier_fixture::entries(g_watched).size()); }

/// Ctrl-C during publishing waits until the rollback has finished; the
/// interrupt then takes effect with the target whole again.
TEST(CopierInterrupt, ACtrlCWhilePublishingWaitsForTheRollback) {
  using namespace copier_fixture;
  namespace fs = std::filesystem;
  namespace core = ravok_object_model::core;
  using ravok_object_model::io::copier::ReportCopier;
  ravok_test::TempDir tmp;
  write_source_report(tmp / "Source.Report");
  write_target_report(tmp / "Target.Report");
  const fs::path page = tmp / "Source.Report" / "definition" / "pages" / "p1";
  const fs::path target_page = tmp / "Target.Report" / "definition" / "pages" / "t1";
  Json member = read(page / "visuals" / "A_vis" / "visual.json");
  member.erase("parentGroupName");
  put(page / "visuals" / "A_vis" / "visual.json", member);
  std::vector<std::size_t> seen;
  g_seen_at_interrupt = &seen;
  g_watched = target_page / "visuals";
  core::set_deferred_interrupt_handler(&record_interrupt);
  {
    ScopedFault fault([&](std::string_view step, const fs::path&) {
      if (step == "visual") {
        EXPECT_TRUE(core::defer_interrupt());
      }
      if (step == "report.json") throw core::OSError("injected");
    });
    EXPECT_THROW(ReportCopier::copy_visual(page, "A_vis", target_page, {.new_folder_name = std::string("copy")}),
                 core::OSError);
  }
  {
    // The same for a page copy that fails after its page was promoted.
    g_watched = tmp / "Target.Report" / "definition" / "pages";
    ScopedFault fault([&](std::string_view step, const fs::path&) {
      if (step == "resource") {
        EXPECT_TRUE(core::defer_interrupt());
      }
      if (step == "pages.json") throw core::OSError("injected");
    });
    EXPECT_THROW(ReportCopier::copy_page(tmp / "Source.Report", "p1", tmp / "Target.Report"), core::OSError);
  }
  core::set_deferred_interrupt_handler(nullptr);
  EXPECT_FALSE(core::in_critical_section());
  // Only the target's own entries were left: "card", then "pages.json" and "t1".
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
}

}  // namespace
