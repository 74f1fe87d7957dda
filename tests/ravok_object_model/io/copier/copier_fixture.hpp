#pragma once
// Small report folders for the copier tests, scripted random draws, and a
// fingerprint of every file below a folder.

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/io/pbir_fixture.hpp"
#include "support/test_support.hpp"

namespace copier_fixture {

namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_object_model::io::copier::CopyDraw;
using ravok_object_model::io::copier::ReportCopier;

inline void put(const fs::path& path, const Json& value) { io_fixture::put(path, value); }
inline void put(const fs::path& path, const char* json) { io_fixture::put(path, Json::parse(json)); }
inline Json read(const fs::path& path) { return Json::parse(ravok_test::read_file(path)); }

/// Every file below `root` with its bytes, by relative path.
inline std::vector<std::pair<std::string, std::string>> files(const fs::path& root) {
  return io_fixture::files_below(root);
}

/// Names of every entry (hidden ones included) directly in `folder`, sorted.
inline std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline const std::string kLogo = io_fixture::kImage;

/// A report with a page "p1" ("Overview") holding two page filters, a page
/// binding whose first parameter is bound to the first filter, one
/// interaction, a group "g1" (folder "g") with a member "v1" (folder "A_vis",
/// custom type, a filter, a registered image in visual.json and mobile.json)
/// and a card "v2" (folder "b_vis"), plus loose files; and a page "p2".
inline void write_source_report(const fs::path& report) {
  const fs::path def = report / "definition";
  put(def / "report.json", R"({"$schema": "report-schema", "publicCustomVisuals": ["customA", "unusedB"],
      "filterConfig": {"filters": [{"name": "rf1"}]},
      "resourcePackages": [{"name": "RegisteredResources", "type": "RegisteredResources",
        "items": [{"name": "logo.png", "path": "logo.png", "type": "Image"}]}]})");
  put(def / "pages" / "pages.json", R"({"$schema": "pages-schema", "pageOrder": ["p1", "p2"], "activePageName": "p2"})");
  put(def / "pages" / "p1" / "page.json", R"({"name": "p1", "displayName": "Overview",
      "filterConfig": {"filters": [{"name": "pf1", "type": "Categorical"}, {"name": "pf2"}]},
      "pageBinding": {"name": "b1", "type": "Drillthrough", "parameters": [
        {"name": "par1", "boundFilter": "pf1"}, {"name": "par2"}]},
      "visualInteractions": [{"source": "v1", "target": "v2", "type": "NoFilter"}]})");
  const fs::path visuals = def / "pages" / "p1" / "visuals";
  put(visuals / "g" / "visual.json", R"({"name": "g1", "visualGroup": {"displayName": "Group"}})");
  put(visuals / "A_vis" / "visual.json", R"({"name": "v1", "parentGroupName": "g1",
      "visual": {"visualType": "customA", "objects": {"image": [{"properties": {"imageUrl": {"expr":
        {"ResourcePackageItem": {"PackageName": "RegisteredResources", "PackageType": 1, "ItemName": "logo.png"}}}}}]}},
      "filterConfig": {"filters": [{"name": "vf1"}]}})");
  put(visuals / "A_vis" / "mobile.json", R"({"objects": {"image": [{"properties": {"imageUrl": {"expr":
        {"ResourcePackageItem": {"PackageName": "RegisteredResources", "ItemName": "logo.png"}}}}}]}})");
  put(visuals / "b_vis" / "visual.json", R"({"name": "v2", "visual": {"visualType": "card"}})");
  ravok_test::write_file(visuals / "notes.txt", "loose");
  ravok_test::write_file(def / "pages" / "p1" / "extra.bin", std::string("\0\1", 2));
  put(def / "pages" / "p2" / "page.json", R"({"name": "p2", "displayName": "Details"})");
  ravok_test::write_file(report / "StaticResources" / "RegisteredResources" / "logo.png", kLogo);
}

/// A report with one page "t1" holding one visual "tv1" in folder "card".
inline void write_target_report(const fs::path& report) {
  const fs::path def = report / "definition";
  put(def / "report.json", R"({"$schema": "report-schema", "themeCollection": {}})");
  put(def / "pages" / "pages.json", R"({"$schema": "pages-schema", "pageOrder": ["t1"], "activePageName": "t1"})");
  put(def / "pages" / "t1" / "page.json", R"({"name": "t1", "displayName": "Target"})");
  put(def / "pages" / "t1" / "visuals" / "card" / "visual.json",
      R"({"name": "tv1", "visual": {"visualType": "card"}, "filterConfig": {"filters": [{"name": "tf1"}]}})");
}

/// Runs `copy`, which must refuse with `message` (a file-not-found error when
/// the message says "not found", a value error otherwise), and checks that
/// `target` kept every file and gained no entry.
inline void expect_refused_without_writing(const fs::path& target, const std::string& message,
                                           const std::function<void()>& copy) {
  const auto before = files(target);
  const auto entries_before = entries(target);
  if (message.find("not found") != std::string::npos) {
    ravok_test::expect_throw_msg<ravok_object_model::core::FileNotFoundError>(copy, message);
  } else {
    ravok_test::expect_throw_msg<ravok_object_model::core::ValueError>(copy, message);
  }
  EXPECT_EQ(files(target), before);
  EXPECT_EQ(entries(target), entries_before);
}

/// Replaces the copier's random draws for a scope: each kind takes its
/// queued values first, then falls back to a counter ("<kind letter>" and
/// hex digits of the right length), so tests can force clashes.
class ScriptedDraws {
public:
  ScriptedDraws() {
    previous_ = ReportCopier::_set_draw_source([this](CopyDraw kind) { return next(kind); });
  }
  ~ScriptedDraws() { ReportCopier::_set_draw_source(previous_); }
  ScriptedDraws(const ScriptedDraws&) = delete;
  ScriptedDraws& operator=(const ScriptedDraws&) = delete;

  void queue(CopyDraw kind, std::string value) { queued_[kind].push_back(std::move(value)); }
  int calls(CopyDraw kind) const { return calls_.count(kind) ? calls_.at(kind) : 0; }

private:
  std::string next(CopyDraw kind) {
    ++calls_[kind];
    auto& queue = queued_[kind];
    if (!queue.empty()) {
      std::string value = queue.front();
      queue.pop_front();
      return value;
    }
    const std::size_t length = kind == CopyDraw::filter_id || kind == CopyDraw::bookmark_id ? 20 : kind == CopyDraw::marker ? 8 : 16;
    std::string digits = std::to_string(++counter_);
    return std::string(length - digits.size(), kind == CopyDraw::marker ? 'e' : 'a') + digits;
  }

  ravok_object_model::io::copier::CopyDrawSource previous_;
  std::map<CopyDraw, std::deque<std::string>> queued_;
  std::map<CopyDraw, int> calls_;
  int counter_ = 0;
};

/// Installs a fault for a scope.
class ScopedFault {
public:
  explicit ScopedFault(ravok_object_model::io::copier::CopyFault fault)
      : previous_(ReportCopier::_set_copy_fault(std::move(fault))) {}
  ~ScopedFault() { ReportCopier::_set_copy_fault(previous_); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

private:
  ravok_object_model::io::copier::CopyFault previous_;
};

/// Corpus reports the copier tests copy from (relative to the shared folder).
inline const char* const kReport01 = "corpus/RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report01.Report";
inline const char* const kReport02 = "corpus/RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report02.Report";
inline const char* const kSales = "corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report";

/// A copy of the corpus folder `corpus_path` at `into`.
inline fs::path copy_of(const char* corpus_path, const fs::path& into) {
  fs::copy(*ravok_test::shared_dir() / corpus_path, into, fs::copy_options::recursive);
  return into;
}

}  // namespace copier_fixture
