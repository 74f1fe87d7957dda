#pragma once
// A private copy of the workshops sources (Sales.Report with five pages and
// 44 visuals, its semantic model and project file) in the work folder of the
// command layer's settings fixture, for resolution tests that damage files.

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_settings_fixture.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "support/test_support.hpp"

namespace ravok_test {

/// Replaces `file` with `text`.
inline void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

class WorkshopsTest : public CliSettingsTest {
protected:
  WorkshopsTest() { ravok_object_model::core::_reset_pbix_writebacks(); }
  ~WorkshopsTest() override { ravok_object_model::core::_reset_pbix_writebacks(); }

  /// Copies the sources into work(); false when the shared corpus is absent.
  bool copy_workshops() {
    const auto shared = shared_dir();
    if (!shared) return false;
    const auto src = *shared / "corpus" / "RuiRomano__workshops-pbinextstep2025" / "src";
    if (!std::filesystem::exists(src)) return false;
    std::filesystem::copy(src, work(), std::filesystem::copy_options::recursive);
    return true;
  }
  std::filesystem::path report_dir() const { return work() / "Sales.Report"; }
  std::filesystem::path pages_dir() const { return report_dir() / "definition" / "pages"; }
};

}  // namespace ravok_test

#define REQUIRE_WORKSHOPS() \
  if (!copy_workshops()) GTEST_SKIP() << "shared corpus not present"
