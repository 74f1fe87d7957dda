#include "ravok_object_model/core/config.hpp"

#include "ravok_object_model/core/id_generation.hpp"

namespace ravok_object_model::core {

std::string generate_id() { return random_hex(8); }

}  // namespace ravok_object_model::core
