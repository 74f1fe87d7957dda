#pragma once
// The PBIR reports of the shared corpus, for tests that walk every visual.

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/test_support.hpp"

namespace ravok_test::visuals {

/// The folders of PBIR reports in the corpus: those holding definition/report.json.
inline std::vector<std::filesystem::path> corpus_reports(const std::filesystem::path& corpus) {
  return ravok_test::corpus_pbir_reports(corpus);
}

/// Every visual.json below the report's pages, in path order.
inline std::vector<std::filesystem::path> visual_files(const std::filesystem::path& report) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(report / "definition" / "pages");
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == "visual.json") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace ravok_test::visuals
