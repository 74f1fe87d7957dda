#pragma once
#include <string_view>

namespace ravok_object_model {
/// The object-model library's own version, separate from the program's.
inline constexpr std::string_view kVersion = "2.0.0";
}  // namespace ravok_object_model
