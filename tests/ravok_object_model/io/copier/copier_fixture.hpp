#pragma once
// Small report folders for the copier tests, scripted random draws, and a
// fingerprint of every file below a folder.

#include <deque>
#include <filesystem>
#include <map>
#include <string>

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
    const std::size_t length = kind == CopyDraw::filter_id ? 20 : kind == CopyDraw::marker ? 8 : 16;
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

}  // namespace copier_fixture
