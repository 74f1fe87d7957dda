#include "ravok_object_model/io/writer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/atomic.hpp"
#include "ravok_object_model/core/exceptions.hpp"
#include "ravok_object_model/core/id_generation.hpp"
#include "ravok_object_model/core/path_validation.hpp"

namespace ravok_object_model::io {

namespace fs = std::filesystem;

namespace {

bool exists_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void remove_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) core::raise_os_error(errno, path);
}

void rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) core::raise_os_error(errno, from, to);
}

// Bytes, permission bits and timestamps, into a file that must not exist yet.
// A copy that fails part-way is deleted, so only a complete backup ever stands.
void copy_with_metadata(const fs::path& source, const fs::path& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) core::raise_os_error(errno, source);
  int out = -1;
  bool created = false;
  try {
    struct stat st {};
    if (::fstat(in, &st) != 0) core::raise_os_error(errno, source);
    if (S_ISDIR(st.st_mode)) core::raise_os_error(EISDIR, source);
    out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) core::raise_os_error(errno, target);
    created = true;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        core::raise_os_error(errno, source);
      }
      if (n == 0) break;
      const char* p = buffer;
      auto left = static_cast<std::size_t>(n);
      while (left > 0) {
        ssize_t w = ::write(out, p, left);
        if (w < 0) {
          if (errno == EINTR) continue;
          core::raise_os_error(errno, target);
        }
        p += w;
        left -= static_cast<std::size_t>(w);
      }
    }
    if (::fchmod(out, st.st_mode & 07777) != 0) core::raise_os_error(errno, target);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) core::raise_os_error(errno, target);
    // The backup is the only copy of the old content once the destination is
    // replaced; it has to survive a crash as well as the new file does.
    if (::fsync(out) != 0) core::raise_os_error(errno, target);
    int rc = ::close(out);
    out = -1;
    if (rc != 0) core::raise_os_error(errno, target);
    ::close(in);
  } catch (...) {
    if (out >= 0) ::close(out);
    ::close(in);
    if (created) ::unlink(target.c_str());
    throw;
  }
}

// Raises `failure` again, noting a clean-up that failed on the way out.
[[noreturn]] void rethrow_with_notes(const std::exception_ptr& failure,
                                     const std::vector<std::string>& notes) {
  if (!notes.empty()) {
    try {
      std::rethrow_exception(failure);
    } catch (core::Exception& error) {
      for (const std::string& note : notes) error.add_note(note);
      throw;
    } catch (...) {
    }
  }
  std::rethrow_exception(failure);
}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Backups that the rollback put back are gone already; what is left is
// removed quietly, and a removal that fails is only noted.
void remove_backups(const std::vector<fs::path>& backups, std::vector<std::string>& notes) {
  for (const fs::path& backup : backups) {
    try {
      remove_if_present(backup);
    } catch (...) {
      notes.push_back("also failed to clean up: " + describe(std::current_exception()));
    }
  }
}

}  // namespace

// ---- guards and names -----------------------------------------------------------

fs::path _guard_report_path(const fs::path& path, const std::optional<fs::path>& root,
                            std::string_view field_name) {
  if (!root) return path;
  return core::ensure_resolved_within(path, *root, field_name);
}

std::optional<fs::path> _infer_report_root(const fs::path& path) {
  fs::path current = path;
  for (;;) {
    fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) return std::nullopt;
    const std::string name = parent.filename().string();
    if (name.size() >= 7 && name.compare(name.size() - 7, 7, ".Report") == 0) return parent;
    current = std::move(parent);
  }
}

fs::path _transaction_backup_path(const fs::path& path) {
  return path.parent_path() /
         ("." + path.filename().string() + ".ravok-backup-" + core::random_hex(8));
}

// ---- transaction ------------------------------------------------------------------

void _atomic_json_transaction(std::span<const TransactionWrite> writes) {
  // One entry per destination the backup phase got through; no backup means
  // nothing stood there before.
  std::vector<std::pair<fs::path, std::optional<fs::path>>> backups;
  backups.reserve(writes.size());
  try {
    for (const TransactionWrite& write : writes) {
      if (exists_at(write.path)) {
        fs::path backup = _transaction_backup_path(write.path);
        copy_with_metadata(write.path, backup);
        backups.emplace_back(write.path, std::move(backup));
      } else {
        backups.emplace_back(write.path, std::nullopt);
      }
    }
    for (const TransactionWrite& write : writes) core::atomic_write_json(write.path, write.document);
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    std::vector<std::exception_ptr> restore_errors;
    for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
      const auto& [destination, backup] = *it;
      try {
        if (!backup) {
          if (exists_at(destination)) remove_if_present(destination);
        } else if (exists_at(*backup)) {
          rename_over(*backup, destination);
        }
      } catch (...) {
        restore_errors.push_back(std::current_exception());
      }
    }
    if (!restore_errors.empty()) {
      // The backups stay where they are: they are the only way back by hand.
      core::OSError error("Failed to restore every JSON transaction destination");
      error.set_cause(restore_errors.front());
      throw error;
    }
    std::vector<fs::path> leftovers;
    for (const auto& entry : backups) {
      if (entry.second) leftovers.push_back(*entry.second);
    }
    std::vector<std::string> notes;
    remove_backups(leftovers, notes);
    rethrow_with_notes(failure, notes);
  }
  for (const auto& entry : backups) {
    if (entry.second) remove_if_present(*entry.second);
  }
}

}  // namespace ravok_object_model::io
