#include "ravok_object_model/core/files/tree_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::core {

namespace {

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  /// Closes now, so a failed close is reported.
  int release_close() noexcept {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

private:
  int fd_;
};

void copy_times(const struct stat& st, int fd, const fs::path& target) {
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd, times) != 0) raise_os_error(errno, target);
}

void set_folder_mode_and_times(const fs::path& target, const struct stat& st) {
  if (::chmod(target.c_str(), st.st_mode & 07777) != 0) raise_os_error(errno, target);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) raise_os_error(errno, target);
}

struct TreeCopier {
  fs::path root;  // resolved source
  const CopyTreeOptions& options;
  std::set<fs::path> active;  // resolved folders on the current descent

  void copy_folder(const fs::path& source, const fs::path& target) {
    const fs::path real = resolve_path(source);
    if (!active.insert(real).second) throw ValueError("Link loop: " + source.string());
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) raise_os_error(errno, source);
    // Writable while it is filled; the source's mode is set at the end.
    if (::mkdir(target.c_str(), 0700) != 0) raise_os_error(errno, target);
    std::vector<fs::path> entries;
    try {
      for (const fs::directory_entry& entry : fs::directory_iterator(source)) entries.push_back(entry.path());
    } catch (const fs::filesystem_error& error) {
      raise_filesystem_error(error);
    }
    for (const fs::path& entry : entries) copy_entry(entry, target / entry.filename());
    set_folder_mode_and_times(target, st);
    active.erase(real);
  }

  void copy_entry(const fs::path& source, const fs::path& target) {
    struct stat lst {};
    if (::lstat(source.c_str(), &lst) != 0) raise_os_error(errno, source);
    if (S_ISLNK(lst.st_mode)) {
      try {
        ensure_resolved_within(source, root, options.link_field_name);
      } catch (const ValueError& error) {
        if (!options.skip_outside_links) throw;
        warn("Skipped a link that leads outside the copied folder: " + error.message());
        return;
      }
    }
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) raise_os_error(errno, source);
    if (S_ISDIR(st.st_mode)) {
      copy_folder(source, target);
    } else if (S_ISREG(st.st_mode)) {
      copy_file_preserving(source, target);
    }
  }
};

}  // namespace

void copy_file_preserving(const fs::path& source, const fs::path& target) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) raise_os_error(errno, source);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) raise_os_error(errno, source);
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) raise_os_error(errno, target);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      raise_os_error(errno, source);
    }
    if (got == 0) break;
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        raise_os_error(errno, target);
      }
      done += put;
    }
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) raise_os_error(errno, target);
  copy_times(st, out.get(), target);
  if (out.release_close() != 0) raise_os_error(errno, target);
}

void copy_tree(const fs::path& source, const fs::path& target, const CopyTreeOptions& options) {
  TreeCopier copier{resolve_path(source), options, {}};
  copier.copy_folder(source, target);
}

void rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {  // a file system without the flag
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) raise_os_error(EEXIST, from, to);
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    err = errno;
  }
  raise_os_error(err, from, to);
}

void remove_tree_quietly(const fs::path& path) noexcept {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace ravok_object_model::core
