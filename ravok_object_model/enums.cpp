#include "ravok_object_model/enums.hpp"

#include <cmath>
#include <limits>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model {

namespace detail {

namespace {

[[noreturn]] void raise_not_valid(const EnumTable& table, std::string shown) {
  throw core::ValueError(std::move(shown) + " is not a valid " + std::string(table.type_name));
}

std::optional<std::size_t> index_of_value(const EnumTable& table, std::string_view value) {
  for (std::size_t i = 0; i < table.entries.size(); ++i)
    if (table.entries[i].value == value) return i;
  return std::nullopt;
}

// The whole number a JSON value stands for, if it is one: 5 and 5.0 are the
// same number; booleans are no numbers here.
std::optional<std::int64_t> whole_number(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

std::size_t enum_index_from_text(const EnumTable& table, std::string_view text) {
  if (!table.integer_valued) {
    if (auto index = index_of_value(table, text)) return *index;
    if (table.alias)
      if (auto index = table.alias(text)) return *index;
  }
  raise_not_valid(table, core::py_repr(text));
}

std::size_t enum_index_from_value(const EnumTable& table, const Json& value) {
  if (value.is_string()) return enum_index_from_text(table, value.get_ref<const std::string&>());
  if (table.integer_valued)
    if (auto number = whole_number(value))
      if (auto index = index_of_value(table, std::to_string(*number))) return *index;
  raise_not_valid(table, core::py_literal(value));
}

std::size_t enum_index_from_name(const EnumTable& table, std::string_view name) {
  for (std::size_t i = 0; i < table.entries.size(); ++i)
    if (table.entries[i].name == name) return i;
  throw core::KeyError(core::py_repr(name));
}

std::optional<std::size_t> filter_type_alias(std::string_view text) {
  if (text == "Basic") return static_cast<std::size_t>(FilterType::CATEGORICAL);
  return std::nullopt;
}

std::optional<std::size_t> interaction_type_alias(std::string_view text) {
  static constexpr std::pair<std::string_view, InteractionType> kAliases[] = {
      {"filter", InteractionType::DATA_FILTER},
      {"datafilter", InteractionType::DATA_FILTER},
      {"highlight", InteractionType::HIGHLIGHT_FILTER},
      {"highlightfilter", InteractionType::HIGHLIGHT_FILTER},
      {"nofilter", InteractionType::NO_FILTER},
      {"none", InteractionType::NO_FILTER},
      {"default", InteractionType::DEFAULT},
  };
  const std::string key = core::to_lower(core::strip(text));
  for (const auto& [alias, member] : kAliases)
    if (alias == key) return static_cast<std::size_t>(member);
  return std::nullopt;
}

}  // namespace detail

VisualState visual_state_from_alias(std::string_view alias) {
  static constexpr std::pair<std::string_view, VisualState> kFriendly[] = {
      {"default", VisualState::DEFAULT},   {"hover", VisualState::HOVER},
      {"press", VisualState::PRESS},       {"selected", VisualState::SELECTED},
      {"disabled", VisualState::DISABLED}, {"loading", VisualState::LOADING},
  };
  for (const auto& [friendly, member] : kFriendly)
    if (friendly == alias) return member;
  for (VisualState member : members<VisualState>())
    if (value(member) == alias) return member;
  std::string valid;
  for (const auto& [friendly, member] : kFriendly) {
    if (!valid.empty()) valid += ", ";
    valid += core::py_repr(friendly);
  }
  throw core::ValueError("Unknown state: " + std::string(alias) + ". Valid: [" + valid + "]");
}

}  // namespace ravok_object_model
