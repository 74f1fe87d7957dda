#include "ravok_object_model/io/copier/checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

constexpr int MAX_IDENTITY_DRAWS = 100;

bool is_null_or_absent(const Json* value) { return value == nullptr || value->is_null(); }

void write_new_file(const fs::path& path, const std::string& bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) core::raise_os_error(errno, path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      core::raise_os_error(err, path);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) core::raise_os_error(errno, path);
}

}  // namespace

Json _require_json_object(const fs::path& path, std::string_view label) {
  Json value = core::read_json_file(path);
  if (!value.is_object()) {
    throw core::ValueError(std::string(label) + " must contain a JSON object: " + path.string());
  }
  return value;
}

std::vector<Json*> _identity_filters(Json& data, std::string_view label) {
  const std::string prefix(label);
  Json* filter_config = core::find(data, "filterConfig");
  if (is_null_or_absent(filter_config)) return {};
  if (!filter_config->is_object()) throw core::ValueError(prefix + " filterConfig must be an object");
  Json* filters = core::find(*filter_config, "filters");
  if (is_null_or_absent(filters)) return {};
  if (!filters->is_array()) throw core::ValueError(prefix + " filterConfig.filters must be a list");
  std::vector<Json*> result;
  std::size_t index = 0;
  for (Json& filter : *filters) {
    const std::string at = prefix + " filterConfig.filters[" + std::to_string(index) + "]";
    if (!filter.is_object()) throw core::ValueError(at + " must be an object");
    const Json* name = core::find(filter, "name");
    if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>().empty()) {
      throw core::ValueError(at + ".name must be a non-empty string");
    }
    result.push_back(&filter);
    ++index;
  }
  return result;
}

std::vector<Json*> _binding_parameters(Json& binding, std::string_view label) {
  const std::string prefix(label);
  Json* parameters = core::find(binding, "parameters");
  if (is_null_or_absent(parameters)) return {};
  if (!parameters->is_array()) throw core::ValueError(prefix + " parameters must be a list");
  std::vector<Json*> result;
  std::size_t index = 0;
  for (Json& parameter : *parameters) {
    if (!parameter.is_object()) {
      throw core::ValueError(prefix + " parameters[" + std::to_string(index) + "] must be an object");
    }
    result.push_back(&parameter);
    ++index;
  }
  return result;
}

std::string _allocate_copy_identity(const std::function<std::string()>& generator, std::set<std::string>& reserved,
                                    std::string_view label) {
  for (int attempt = 0; attempt < MAX_IDENTITY_DRAWS; ++attempt) {
    std::string candidate = generator();
    if (!candidate.empty() && reserved.insert(candidate).second) return candidate;
  }
  throw core::ValueError("Unable to generate a unique " + std::string(label) + " ID");
}

void _restore_file_bytes(const fs::path& path, const std::optional<std::string>& original) {
  if (!original) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) core::raise_os_error(ec.value(), path);
    return;
  }
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string temp_name = ".";
  temp_name.append(path.filename().string()).append(".restore-").append(core::random_hex(4));
  const fs::path temp = folder / temp_name;
  try {
    core::make_directories(folder);
    // The file keeps the permission bits it has now, which a replacing write
    // carried over from the original.
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    write_new_file(temp, *original, mode);
    core::publish_file(temp, path);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

fs::path _report_root_for_page(const fs::path& page_dir, std::string_view label) {
  fs::path walk = page_dir.has_filename() ? page_dir : page_dir.parent_path();
  std::optional<fs::path> report_dir;
  for (fs::path parent = walk.parent_path(); !parent.empty(); parent = parent.parent_path()) {
    if (core::ends_with(parent.filename().string(), ".Report")) {
      report_dir = parent;
      break;
    }
    if (parent == parent.parent_path()) break;
  }
  if (!report_dir) {
    throw core::ValueError(std::string(label) + " is not inside a .Report directory: " + page_dir.string());
  }
  core::ensure_resolved_within(page_dir, *report_dir / "definition" / "pages", label);
  return *report_dir;
}

}  // namespace ravok_object_model::io::copier
