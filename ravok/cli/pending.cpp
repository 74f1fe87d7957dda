#include "ravok/cli/pending.hpp"

#include "ravok_object_model/errors.hpp"

namespace ravok::cli::pending {

void interactive_mode() {
  throw ravok_object_model::RavokError("The interactive browser is not available in this build.");
}

}  // namespace ravok::cli::pending
