#pragma once
// libzip, opened on first use (see shared_library), with ownership and error
// text for its handles, shared by every module that reads or rewrites
// packages. Include only from sources: it pulls in zip.h. Call libzip only
// through `zip_api()`, never its functions by name: the library is not linked.

#include <zip.h>

#include <memory>
#include <string>

namespace ravok_object_model::core {

/// The libzip functions the program uses, under their own names.
struct ZipApi {
  decltype(&::zip_close) zip_close = nullptr;
  decltype(&::zip_delete) zip_delete = nullptr;
  decltype(&::zip_discard) zip_discard = nullptr;
  decltype(&::zip_error_fini) zip_error_fini = nullptr;
  decltype(&::zip_error_init) zip_error_init = nullptr;
  decltype(&::zip_error_init_with_code) zip_error_init_with_code = nullptr;
  decltype(&::zip_error_strerror) zip_error_strerror = nullptr;
  decltype(&::zip_fclose) zip_fclose = nullptr;
  decltype(&::zip_file_add) zip_file_add = nullptr;
  decltype(&::zip_file_replace) zip_file_replace = nullptr;
  decltype(&::zip_file_set_mtime) zip_file_set_mtime = nullptr;
  decltype(&::zip_file_strerror) zip_file_strerror = nullptr;
  decltype(&::zip_fopen_index) zip_fopen_index = nullptr;
  decltype(&::zip_fread) zip_fread = nullptr;
  decltype(&::zip_get_name) zip_get_name = nullptr;
  decltype(&::zip_get_num_entries) zip_get_num_entries = nullptr;
  decltype(&::zip_open) zip_open = nullptr;
  decltype(&::zip_set_file_compression) zip_set_file_compression = nullptr;
  decltype(&::zip_source_buffer) zip_source_buffer = nullptr;
  decltype(&::zip_source_file_create) zip_source_file_create = nullptr;
  decltype(&::zip_source_free) zip_source_free = nullptr;
  decltype(&::zip_stat_index) zip_stat_index = nullptr;
  decltype(&::zip_stat_init) zip_stat_init = nullptr;
  decltype(&::zip_strerror) zip_strerror = nullptr;
};

/// libzip, loaded by the first call. RuntimeError "libzip could not be
/// loaded: ..." when it is not installed.
const ZipApi& zip_api();

/// Closing without writing: an archive opened for reading, or one whose
/// changes must be dropped on a failure path.
struct ZipDiscard {
  void operator()(zip_t* archive) const noexcept { zip_api().zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const noexcept { zip_api().zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

/// libzip's text for an error code from zip_open.
inline std::string zip_error_text(int code) {
  const ZipApi& zip = zip_api();
  zip_error_t error;
  zip.zip_error_init_with_code(&error, code);
  std::string text = zip.zip_error_strerror(&error);
  zip.zip_error_fini(&error);
  return text;
}

}  // namespace ravok_object_model::core
