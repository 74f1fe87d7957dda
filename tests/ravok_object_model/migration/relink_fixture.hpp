#pragma once
// Shared pieces of the relinking tests: references tagged "extension", the
// files of a report folder before and after, and a save made to fail.

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "ravok_object_model/_report/field_work_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/pbix_writeback_hook.hpp"
#include "support/report_fixtures.hpp"

namespace ravok_object_model::relink_fixture {

using Files = std::map<std::string, std::string>;

inline Json ext_ref(const std::string& entity) {
  return Json{{"SourceRef", Json{{"Schema", "extension"}, {"Entity", entity}}}};
}
inline Json ext_measure(const std::string& entity, const std::string& property) {
  return Json{{"Measure", Json{{"Expression", ext_ref(entity)}, {"Property", property}}}};
}
inline Json from_entry(const std::string& entity, bool tagged = true) {
  Json entry{{"Name", "s"}, {"Entity", entity}};
  if (tagged) entry["Schema"] = "extension";
  entry["Type"] = 0;
  return entry;
}

/// Every file below `root`, relative path to bytes.
inline Files files_of(const std::filesystem::path& root) {
  Files out;
  for (auto& [path, content] : ravok_test::tree_files(root)) out.emplace(path, std::move(content));
  return out;
}

/// The paths whose bytes differ between two listings (or that only one has).
inline std::set<std::string> changed_paths(const Files& before, const Files& after) {
  std::set<std::string> changed;
  for (const auto& [path, content] : before) {
    const auto it = after.find(path);
    if (it == after.end() || it->second != content) changed.insert(path);
  }
  for (const auto& [path, content] : after) {
    if (!before.contains(path)) changed.insert(path);
  }
  return changed;
}

/// Makes the atomic write of exactly `target` fail with OSError "injected
/// write failure" while it lives: the write-back tracker runs first in every
/// atomic JSON write.
class FailingWriteGuard {
public:
  explicit FailingWriteGuard(std::filesystem::path target) {
    target_() = std::move(target);
    previous_ = core::set_pbix_writeback_tracker(&track);
  }
  ~FailingWriteGuard() { core::set_pbix_writeback_tracker(previous_); }
  FailingWriteGuard(const FailingWriteGuard&) = delete;
  FailingWriteGuard& operator=(const FailingWriteGuard&) = delete;

private:
  static std::filesystem::path& target_() {
    static std::filesystem::path target;
    return target;
  }
  static void track(const std::filesystem::path& path) {
    if (path == target_()) throw core::OSError("injected write failure");
  }
  core::PbixWritebackTracker previous_ = nullptr;
};

}  // namespace ravok_object_model::relink_fixture
