#include "ravok/core/skip.hpp"

#include <algorithm>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kAliases = {{
    {"schema-versions", "schema-version"},
    {"schemaversion", "schema-version"},
    {"field", "fields"},
    {"semantic", "enums"},
    {"catalog", "enums"},
}};

struct Registry {
  std::set<std::string> skips;
  bool skip_all = false;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool is_valid(std::string_view name) {
  return std::find(VALID_SKIP_CATEGORIES.begin(), VALID_SKIP_CATEGORIES.end(), name) != VALID_SKIP_CATEGORIES.end();
}

}  // namespace

std::string canonical_category(std::string_view value) {
  std::string name = rom::to_lower(rom::strip(value));
  for (const auto& [alias, target] : kAliases) {
    if (name == alias) return std::string(target);
  }
  return name;
}

std::set<std::string> parse_skip_values(const std::optional<std::vector<std::string>>& values) {
  std::set<std::string> result;
  if (!values) return result;
  for (const std::string& raw : *values) {
    for (const std::string& part : rom::split(raw, ',')) {
      std::string piece = rom::strip(part);
      if (piece.empty()) continue;
      std::string canonical = canonical_category(piece);
      if (!is_valid(canonical)) {
        std::vector<std::string> valid(VALID_SKIP_CATEGORIES.begin(), VALID_SKIP_CATEGORIES.end());
        throw rom::ValueError("Unknown --skip category '" + piece + "'. Valid: " + rom::join(valid, ", "));
      }
      result.insert(std::move(canonical));
    }
  }
  return result;
}

void set_skips(const std::set<std::string>& categories) { registry().skips = categories; }

void set_rawdog(bool value) { registry().skip_all = value; }

bool is_rawdog() { return registry().skip_all; }

bool should_skip(std::string_view category) {
  const Registry& r = registry();
  if (r.skip_all) return true;
  return r.skips.count(canonical_category(category)) > 0;
}

void reset_skips() {
  set_skips({});
  set_rawdog(false);
}

}  // namespace ravok::core
