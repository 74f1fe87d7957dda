#pragma once
// A small report folder on disk, loaded as a Report.

#include <gtest/gtest.h>

#include <memory>

#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/report.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;

class ReportTest : public ::testing::Test {
protected:
  ReportTest() {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    env_.set("RAVOK_DESKTOP_AUTO_REFRESH", "0");
    core_reset();
  }
  ~ReportTest() override { core_reset(); }

  fs::path report_dir() const { return tmp_ / "work" / "Sales.Report"; }
  fs::path definition() const { return report_dir() / "definition"; }

  std::shared_ptr<Report> write_and_load(const ravok_test::ReportSpec& spec = ravok_test::sample_report_spec()) {
    ravok_test::write_report(report_dir(), spec);
    return Report::load_from_dir(report_dir());
  }

  static void core_reset() { core::reset_settings(); }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

}  // namespace ravok_object_model
