#pragma once
// The hash key of a formatting target (visual type, container, property) or a
// part of one, shared by the rule and capability tables.

#include <string>
#include <string_view>

namespace ravok_object_model::conditional_formatting::detail {

/// The parts joined by a unit separator, which no JSON key of a target holds.
inline std::string target_key(std::string_view a, std::string_view b) {
  std::string k;
  k.reserve(a.size() + b.size() + 1);
  k.append(a).append(1, '\x1f').append(b);
  return k;
}

inline std::string target_key(std::string_view a, std::string_view b, std::string_view c) {
  std::string k = target_key(a, b);
  k.append(1, '\x1f').append(c);
  return k;
}

}  // namespace ravok_object_model::conditional_formatting::detail
