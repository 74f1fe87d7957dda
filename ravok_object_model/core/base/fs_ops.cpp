#include "ravok_object_model/core/base/fs_ops.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::core {

bool path_exists(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool is_dir(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool is_file(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

void make_directories(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return;
  if (::mkdir(dir.c_str(), mode) == 0) return;
  int err = errno;
  if (err == ENOENT) {
    std::filesystem::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) raise_os_error(err, dir);
    make_directories(parent, mode);
    if (::mkdir(dir.c_str(), mode) == 0) return;
    err = errno;
  }
  // Another process may have made it meanwhile; what matters is that a folder
  // stands there now.
  if (is_dir(dir)) return;
  raise_os_error(err, dir);
}

void read_file_bytes_into(const std::filesystem::path& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) raise_os_error(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    raise_os_error(err, path);
  }
  // Read straight into the buffer: the size is known, and a file that grows
  // meanwhile is read to its end.
  out.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2 + 4096);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      raise_os_error(err, path);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    // A regular file that gave less than asked is at its end: no second read.
    if (S_ISREG(st.st_mode) && used < out.size()) break;
  }
  out.resize(used);
  ::close(fd);
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::string out;
  read_file_bytes_into(path, out);
  return out;
}

}  // namespace ravok_object_model::core
