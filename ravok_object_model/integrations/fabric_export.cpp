#include "ravok_object_model/integrations/fabric_export.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/integrations/fab_runner.hpp"
#include "ravok_object_model/integrations/fabric_lookups.hpp"
#include "ravok_object_model/integrations/fabric_rest/definition.hpp"

namespace ravok_object_model::integrations {

namespace fs = std::filesystem;

namespace {

namespace rest = fabric_rest;

const std::array<std::string_view, 2> SERVICE_DIRS = {"definition", "StaticResources"};
const std::array<std::string_view, 3> SERVICE_FILES = {".platform", "definition.pbir", "definition.pbism"};

bool folded_in(const std::string& name, const auto& members) {
  const std::string folded = core::casefold(name);
  for (std::string_view member : members) {
    if (core::casefold(member) == folded) return true;
  }
  return false;
}

// ".<name><tail>": the hidden names beside an item folder.
std::string hidden_name(const std::string& name, std::string_view tail) {
  std::string hidden(".");
  hidden.append(name);
  hidden.append(tail);
  return hidden;
}

void carry_user_files(const fs::path& target, const fs::path& staging) {
  std::error_code ec;
  if (fs::is_symlink(target, ec) || !fs::is_directory(target, ec)) return;
  const fs::path root = fs::canonical(target);
  const fs::path staging_root = fs::canonical(staging);
  for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) {
    const fs::directory_entry& entry = *it;
    if (entry.is_symlink() || entry.is_directory()) continue;
    fs::path relative = entry.path().lexically_relative(target);
    if (_is_service_owned(relative)) continue;
    fs::path destination = fs::weakly_canonical(staging / relative);
    if (!_is_strictly_below(root, fs::canonical(entry.path()))) continue;
    if (!_is_strictly_below(staging_root, destination)) continue;
    fs::create_directories(destination.parent_path());
    fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing);
    fs::last_write_time(destination, fs::last_write_time(entry.path()));
  }
}

}  // namespace

fs::path _make_private_dir(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) core::raise_os_error(errno, pattern);
  return pattern;
}

bool _is_strictly_below(const fs::path& ancestor, const fs::path& path) {
  auto a = ancestor.begin(), p = path.begin();
  for (; a != ancestor.end(); ++a, ++p) {
    if (p == path.end() || *a != *p) return false;
  }
  return p != path.end();
}

RemovedOnExit::~RemovedOnExit() {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool _is_service_owned(const fs::path& relative) {
  auto first = relative.begin();
  if (first == relative.end()) return false;
  if (folded_in(first->string(), SERVICE_DIRS)) return true;
  return std::next(first) == relative.end() && folded_in(first->string(), SERVICE_FILES);
}

void _write_platform_file(const fs::path& target, const std::string& item_name, const std::string& item_type) {
  const fs::path file = target / ".platform";
  if (core::path_exists(file)) return;
  Json platform = Json::object();
  platform["$schema"] =
      "https://developer.microsoft.com/json-schemas/fabric/gitIntegration/platformProperties/2.0.0/schema.json";
  platform["metadata"] = Json::object();
  platform["metadata"]["type"] = item_type;
  platform["metadata"]["displayName"] = item_name;
  platform["config"] = Json::object();
  platform["config"]["version"] = "2.0";
  platform["config"]["logicalId"] = "";
  core::DumpOptions options;
  options.ensure_ascii = true;
  std::FILE* out = std::fopen(file.c_str(), "wbx");
  if (out == nullptr) core::raise_os_error(errno, file);
  const std::string text = core::dumps_json(platform, options);
  bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  int saved = errno;
  if (std::fclose(out) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) core::raise_os_error(saved, file);
}

ExportLock::ExportLock(const fs::path& target, std::chrono::milliseconds timeout)
    : lock_path_(target.parent_path() / hidden_name(target.filename().string(), ".lock")) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) core::raise_os_error(errno, lock_path_);
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      // The holder before us may have deleted the file on release; a lock on
      // that orphaned file would exclude nobody, so start over on the new one.
      struct stat held {}, current {};
      if (::fstat(fd_, &held) == 0 && ::stat(lock_path_.c_str(), &current) == 0 && held.st_ino == current.st_ino &&
          held.st_dev == current.st_dev) {
        return;
      }
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      int saved = errno;
      ::close(fd_);
      core::raise_os_error(saved, lock_path_);
    }
    ::close(fd_);
    fd_ = -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      FabricTimeoutError error("Another download of '" + target.filename().string() + "' is in progress.",
                               "If nothing else is running, delete " + lock_path_.string());
      error.set_cause(std::make_exception_ptr(core::TimeoutError("Lock wait timed out")));
      throw error;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ExportLock::~ExportLock() {
  ::unlink(lock_path_.c_str());
  ::close(fd_);
}

void _write_definition(const Json& definition, const fs::path& target, const std::string& item_name,
                       const std::string& item_type) {
  const fs::path parent = target.parent_path();
  const std::string name = target.filename().string();
  try {
    fs::create_directories(parent.empty() ? fs::path(".") : parent);
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  RemovedOnExit staging{_make_private_dir(parent.empty() ? fs::path(".") : parent, hidden_name(name, ".new."))};
  const fs::path previous = staging.path.string() + ".old";
  try {
    rest::parts_to_disk(definition, staging.path);
  } catch (const rest::FabricRestError&) {
    FabricProtocolError error("The Fabric definition payload is invalid.");
    error.set_cause(std::current_exception());
    throw error;
  }
  _write_platform_file(staging.path, item_name, item_type);

  std::optional<std::string> swap_error;
  bool kept_backup = false;
  {
    // The user's own files are read from the target under the lock too: a
    // concurrent export may be moving that folder aside at this moment.
    ExportLock lock(target);
    try {
      carry_user_files(target, staging.path);
    } catch (const fs::filesystem_error& error) {
      core::raise_filesystem_error(error);
    }
    bool moved_aside = false;
    std::error_code ec;
    if (fs::exists(target, ec)) {
      if (::rename(target.c_str(), previous.c_str()) != 0) core::raise_os_error(errno, target, previous);
      moved_aside = true;
    }
    if (::rename(staging.path.c_str(), target.c_str()) != 0) {
      swap_error = core::os_error_message(errno, staging.path, target);
      if (moved_aside && ::rename(previous.c_str(), target.c_str()) != 0) kept_backup = true;
    } else if (moved_aside) {
      fs::remove_all(previous, ec);
    }
  }
  if (kept_backup) {
    throw FabricTransportError("Could not replace '" + target.string() + "' (" + *swap_error +
                               "). The previous download is at '" + previous.string() + "'; move it back into place.");
  }
  if (swap_error) throw FabricTransportError("Could not replace '" + target.string() + "': " + *swap_error);
}

fs::path export_item(const std::string& workspace_name, const std::string& item_name, const std::string& item_type,
                     const fs::path& output_dir, const std::optional<std::string>& fmt,
                     std::optional<FabricTransportKind> kind) {
  const fs::path target = _item_target(output_dir, item_name, item_type);
  const fs::path parent = target.parent_path();
  try {
    fs::create_directories(parent);
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  if (_is_rest(kind)) {
    Json definition;
    try {
      std::shared_ptr<rest::FabricClient> client = _client();
      std::string workspace_id = client->resolve_workspace_id(workspace_name);
      std::string item_id = client->resolve_item_id(workspace_id, item_name, item_type);
      definition = client->get_item_definition(workspace_id, item_id, rest::DefinitionOptions{.fmt = fmt});
    } catch (const rest::FabricRestError& exc) {
      raise_mapped_rest_error(exc);
    }
    _write_definition(definition, target, item_name, item_type);
    return target;
  }
  const std::string item_path = _item_path(workspace_name, item_name, item_type);
  const std::string name = target.filename().string();
  RemovedOnExit staging_root{_make_private_dir(parent, hidden_name(name, ".fab."))};
  FabRun run = run_fab({"export", item_path, "-o", staging_root.path.string(), "-f"}, 120);
  if (run.exit_status != 0) _map_fab_failure(run, "Export " + item_type + " '" + item_name + "'")->raise();
  const fs::path exported = staging_root.path / name;
  std::error_code ec;
  if (fs::is_symlink(exported, ec) || !fs::is_directory(exported, ec)) {
    throw FabricProtocolError("fab export did not create '" + name + "'.");
  }
  _write_definition(rest::disk_to_parts(exported), target, item_name, item_type);
  return target;
}

}  // namespace ravok_object_model::integrations
