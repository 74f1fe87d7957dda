#include "ravok_object_model/core/base/exceptions.hpp"

#include <cerrno>
#include <cstring>

#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::core {

std::string os_error_message(int err, const std::filesystem::path& path,
                             const std::optional<std::filesystem::path>& path2) {
  std::string msg = "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": " +
                    py_repr(path.string());
  if (path2) msg += " -> " + py_repr(path2->string());
  return msg;
}

std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string exception_repr(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return std::string(e.type_name()) + "(" + py_repr(e.message()) + ")";
  } catch (const std::exception& e) {
    return "Exception(" + py_repr(e.what()) + ")";
  } catch (...) {
    return "Exception('unknown error')";
  }
}

void raise_os_error(int err, const std::filesystem::path& path,
                    const std::optional<std::filesystem::path>& path2) {
  std::string msg = os_error_message(err, path, path2);
  switch (err) {
    case ENOENT: throw FileNotFoundError(msg, err, path);
    case EEXIST: throw FileExistsError(msg, err, path);
    case EACCES:
    case EPERM: throw PermissionError(msg, err, path);
    case EISDIR: throw IsADirectoryError(msg, err, path);
    case ENOTDIR: throw NotADirectoryError(msg, err, path);
    default: throw OSError(msg, err, path);
  }
}

void raise_filesystem_error(const std::filesystem::filesystem_error& error) {
  int err = error.code().value();
  if (error.code().category() != std::generic_category() &&
      error.code().category() != std::system_category()) {
    throw OSError(error.what());
  }
  std::optional<std::filesystem::path> second;
  if (!error.path2().empty()) second = error.path2();
  raise_os_error(err, error.path1(), second);
}

}  // namespace ravok_object_model::core
