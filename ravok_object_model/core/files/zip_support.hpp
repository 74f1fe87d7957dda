#pragma once
// Ownership and error text for libzip handles, shared by every module that
// reads or rewrites packages. Include only from sources: it pulls in zip.h.

#include <zip.h>

#include <memory>
#include <string>

namespace ravok_object_model::core {

/// Closing without writing: an archive opened for reading, or one whose
/// changes must be dropped on a failure path.
struct ZipDiscard {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

/// libzip's text for an error code from zip_open.
inline std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace ravok_object_model::core
