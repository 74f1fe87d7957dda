#include "ravok_object_model/core/files/atomic.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>

#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/files/pbix_writeback_hook.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace fs = std::filesystem;

FileExistsConflict::FileExistsConflict(fs::path path)
    : FileExistsError("File already exists: " + path.string() + " (use --force / -f to overwrite)"),
      path_(std::move(path)) {}

namespace {

// A path given as "dir/" names "dir", as it does everywhere else in the program.
fs::path as_target(const fs::path& path) {
  if (!path.has_filename() && path.has_relative_path()) return path.parent_path();
  return path;
}

fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Writes to a file descriptor, remembering the first failure instead of
// letting the stream swallow its cause.
class FdBuf : public std::streambuf {
public:
  explicit FdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  int error() const noexcept { return error_; }

protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return drain() ? 0 : -1; }

private:
  bool drain() {
    const char* p = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    setp(buf_, buf_ + sizeof buf_);
    return true;
  }

  int fd_;
  int error_ = 0;
  char buf_[65536];
};

void preserve_permissions(const fs::path& src, const fs::path& dst) noexcept {
  struct stat st {};
  if (::stat(src.c_str(), &st) != 0) return;
  // A failure here never stops the write: the new file keeps the mode it was
  // created with.
  (void)::chmod(dst.c_str(), st.st_mode & 07777);
}

// The rename is only durable once the folder entry is on disk too. Folders
// that cannot be opened or file systems without folder sync are left to the
// operating system.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != ENOTSUP && err != EOPNOTSUPP && err != EROFS) {
    raise_os_error(err, folder);
  }
}

void sync_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) raise_os_error(errno, file);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) raise_os_error(err, file);
}

int create_temp(const fs::path& target, fs::path& temp, mode_t mode) {
  const std::string base = target.filename().string() + ".tmp.";
  for (int attempt = 0;; ++attempt) {
    temp = target.parent_path() / (base + random_hex(4));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    // A name already taken is never ours to truncate; draw another.
    if (errno != EEXIST || attempt >= 100) raise_os_error(errno, temp);
  }
}

AtomicWriteFault& atomic_write_fault_slot() {
  static AtomicWriteFault fault;
  return fault;
}

void replace_file(const fs::path& path, const std::function<void(std::ostream&)>& produce,
                  std::optional<unsigned> mode = std::nullopt) {
  const fs::path target = as_target(path);
  fs::path temp;
  int fd = -1;
  bool created = false;
  try {
    make_directories(target.parent_path());
    // A fixed mode is set before any byte is written, so a secret never sits
    // in a file that others can read, whatever the umask.
    fd = create_temp(target, temp, mode ? static_cast<mode_t>(*mode) : 0666);
    created = true;
    if (mode && ::fchmod(fd, static_cast<mode_t>(*mode)) != 0) raise_os_error(errno, temp);
    {
      FdBuf buf(fd);
      std::ostream out(&buf);
      produce(out);
      out.flush();
      if (buf.error() != 0) raise_os_error(buf.error(), temp);
      if (!out) throw OSError("write failed: " + temp.string());
    }
    // Content must be on disk before the rename publishes it, or a crash can
    // leave an empty target in place of the old file.
    if (::fsync(fd) != 0) raise_os_error(errno, temp);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) raise_os_error(errno, temp);
    if (!mode) preserve_permissions(target, temp);
    if (const AtomicWriteFault& fault = atomic_write_fault_slot()) fault(temp, target);
    if (::rename(temp.c_str(), target.c_str()) != 0) raise_os_error(errno, temp, target);
    created = false;
  } catch (...) {
    if (fd >= 0) ::close(fd);
    if (created && ::unlink(temp.c_str()) != 0 && errno != ENOENT) {
      std::exception_ptr first = std::current_exception();
      try {
        raise_os_error(errno, temp);
      } catch (Exception& removal) {
        removal.set_cause(first);
        throw;
      }
    }
    throw;
  }
  sync_folder(folder_of(target));
}

std::string normalized_encoding(std::string_view encoding) {
  std::string out = ascii_lower(encoding);
  for (char& c : out) {
    if (c == '_' || c == ' ') c = '-';
  }
  return out;
}

void require_encodable_utf8(std::string_view text, std::string_view encoding) {
  std::size_t bad = 0;
  const char* reason = nullptr;
  if (!utf8_valid(text, &bad, &reason)) {
    throw UnicodeEncodeError("'" + std::string(encoding) + "' codec can't encode text: " + reason +
                             " at byte " + std::to_string(bad));
  }
}

std::string escape_code_point(char32_t cp) {
  char buf[16];
  if (cp <= 0xFF) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
  else if (cp <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
  else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
  return buf;
}

struct ConverterCloser {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
struct SetCloser {
  void operator()(USet* s) const noexcept { uset_close(s); }
};

std::string encode_text(std::string_view text, const std::string& encoding) {
  const std::string name = normalized_encoding(encoding);
  if (name == "utf-8" || name == "utf8" || name == "u8") {
    require_encodable_utf8(text, encoding);
    return std::string(text);
  }
  if (name == "utf-8-sig") {
    require_encodable_utf8(text, encoding);
    return "\xEF\xBB\xBF" + std::string(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> cnv(ucnv_open(encoding.c_str(), &status));
  if (U_FAILURE(status) || !cnv) throw LookupError("unknown encoding: " + encoding);
  require_encodable_utf8(text, encoding);

  std::unique_ptr<USet, SetCloser> encodable(uset_openEmpty());
  status = U_ZERO_ERROR;
  ucnv_getUnicodeSet(cnv.get(), encodable.get(), UCNV_ROUNDTRIP_SET, &status);
  if (U_SUCCESS(status)) {
    std::size_t pos = 0, index = 0;
    while (pos < text.size()) {
      char32_t cp = utf8_next(text, pos);
      if (!uset_contains(encodable.get(), static_cast<UChar32>(cp))) {
        throw UnicodeEncodeError("'" + encoding + "' codec can't encode character '" +
                                 escape_code_point(cp) + "' in position " + std::to_string(index) +
                                 ": character maps to <undefined>");
      }
      ++index;
    }
  }

  icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  int32_t needed = ucnv_fromUChars(cnv.get(), nullptr, 0, utf16.getBuffer(), utf16.length(), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    throw UnicodeEncodeError("'" + encoding + "' codec can't encode the text");
  }
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  ucnv_fromUChars(cnv.get(), out.data(), needed, utf16.getBuffer(), utf16.length(), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
    throw UnicodeEncodeError("'" + encoding + "' codec can't encode the text");
  }
  return out;
}

bool is_line_break(char32_t cp) {
  switch (cp) {
    case U'\n': case U'\r': case U'\v': case U'\f': case U'\x1c': case U'\x1d': case U'\x1e':
    case U'\x85': case U'\u2028': case U'\u2029': return true;
    default: return false;
  }
}

std::string decode_utf8_file(const fs::path& path) {
  std::string bytes = read_file_bytes(path);
  require_utf8(bytes);
  return bytes;
}

std::set<std::string> gitignore_entries(std::string_view text) {
  std::set<std::string> entries;
  std::size_t start = 0, pos = 0;
  auto take = [&](std::size_t end) {
    std::string line = strip(text.substr(start, end - start));
    if (!line.empty()) entries.insert(std::move(line));
  };
  while (pos < text.size()) {
    std::size_t here = pos;
    char32_t cp = utf8_next(text, pos);
    if (!is_line_break(cp)) continue;
    take(here);
    if (cp == U'\r' && pos < text.size() && text[pos] == '\n') ++pos;
    start = pos;
  }
  if (start < text.size()) take(text.size());
  return entries;
}

}  // namespace

AtomicWriteFault _set_atomic_write_fault(AtomicWriteFault fault) {
  std::swap(atomic_write_fault_slot(), fault);
  return fault;
}

void atomic_write_text(const fs::path& path, std::string_view text, const AtomicTextOptions& options) {
  replace_file(path, [&](std::ostream& out) {
    std::string bytes = encode_text(text, options.encoding);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }, options.mode);
}

void atomic_write_json(const fs::path& path, const Json& obj) {
  // Registration must precede the first change of an extracted package, and
  // is deliberately not undone when the write fails.
  track_pbix_writeback_target(as_target(path));
  replace_file(path, [&](std::ostream& out) { dump_json(obj, out, JSON_DUMP_PARAMS); });
}

void safe_write_text(const fs::path& path, std::string_view text, const SafeWriteTextOptions& options) {
  if (path_exists(path) && !options.force) throw FileExistsConflict(path);
  atomic_write_text(path, text, AtomicTextOptions{.encoding = options.encoding});
}

void safe_write_json(const fs::path& path, const Json& obj, const SafeWriteJsonOptions& options) {
  if (path_exists(path) && !options.force) throw FileExistsConflict(path);
  atomic_write_json(path, obj);
}

void ensure_gitignore_lines(const fs::path& directory, const std::vector<std::string>& lines) {
  const fs::path file = directory / ".gitignore";
  std::set<std::string> present;
  if (path_exists(file)) present = gitignore_entries(universal_newlines(decode_utf8_file(file)));

  std::vector<std::string> missing;
  for (const std::string& line : lines) {
    if (!present.count(line)) missing.push_back(line);
  }
  if (missing.empty()) return;

  std::string content;
  if (path_exists(file)) {
    content = universal_newlines(decode_utf8_file(file));
    if (!content.empty() && content.back() != '\n') content += '\n';
  }
  content += join(missing, "\n");
  content += '\n';
  atomic_write_text(file, content);
}

void publish_file(const fs::path& written, const fs::path& target) {
  sync_file(written);
  if (::rename(written.c_str(), target.c_str()) != 0) raise_os_error(errno, written, target);
  sync_folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
}

}  // namespace ravok_object_model::core
