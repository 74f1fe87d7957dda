#pragma once
// The sample report written and made strictly valid, so that a save passes.

#include <memory>

#include "pages_fixture.hpp"

namespace ravok_object_model {

inline std::shared_ptr<Report> write_savable(const fs::path& report_dir,
                                             const ravok_test::ReportSpec& spec = ravok_test::sample_report_spec()) {
  ravok_test::write_report(report_dir, spec);
  make_strictly_valid(report_dir);
  return Report::load_from_dir(report_dir);
}

}  // namespace ravok_object_model
