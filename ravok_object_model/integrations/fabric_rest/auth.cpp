#include "ravok_object_model/integrations/fabric_rest/auth.hpp"

namespace ravok_object_model::integrations::fabric_rest {

void migrate_path_bound_token_cache(const std::filesystem::path&, const std::filesystem::path&) {
  // The file-payload cache keeps its protected content inside cache.bin, so
  // moving the file was all there was to do.
}

}  // namespace ravok_object_model::integrations::fabric_rest
