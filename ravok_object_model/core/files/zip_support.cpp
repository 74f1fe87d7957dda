#include "ravok_object_model/core/files/zip_support.hpp"

#include "ravok_object_model/core/base/shared_library.hpp"

namespace ravok_object_model::core {

const ZipApi& zip_api() {
  static const ZipApi api = [] {
    static const SharedLibrary library("libzip", {"libzip.so.4", "libzip.so"});
    ZipApi api;
    library.bind("zip_close", api.zip_close);
    library.bind("zip_delete", api.zip_delete);
    library.bind("zip_discard", api.zip_discard);
    library.bind("zip_error_fini", api.zip_error_fini);
    library.bind("zip_error_init", api.zip_error_init);
    library.bind("zip_error_init_with_code", api.zip_error_init_with_code);
    library.bind("zip_error_strerror", api.zip_error_strerror);
    library.bind("zip_fclose", api.zip_fclose);
    library.bind("zip_file_add", api.zip_file_add);
    library.bind("zip_file_replace", api.zip_file_replace);
    library.bind("zip_file_set_mtime", api.zip_file_set_mtime);
    library.bind("zip_file_strerror", api.zip_file_strerror);
    library.bind("zip_fopen_index", api.zip_fopen_index);
    library.bind("zip_fread", api.zip_fread);
    library.bind("zip_get_name", api.zip_get_name);
    library.bind("zip_get_num_entries", api.zip_get_num_entries);
    library.bind("zip_open", api.zip_open);
    library.bind("zip_set_file_compression", api.zip_set_file_compression);
    library.bind("zip_source_buffer", api.zip_source_buffer);
    library.bind("zip_source_file_create", api.zip_source_file_create);
    library.bind("zip_source_free", api.zip_source_free);
    library.bind("zip_stat_index", api.zip_stat_index);
    library.bind("zip_stat_init", api.zip_stat_init);
    library.bind("zip_strerror", api.zip_strerror);
    return api;
  }();
  return api;
}

}  // namespace ravok_object_model::core
