#pragma once
// Process settings module.

#include <string>

namespace ravok_object_model::core {

/// A 16-character lower-case hex name for a new page whose caller gave none
/// (8 bytes from the secure random source).
std::string generate_id();

}  // namespace ravok_object_model::core
