#pragma once
// `--where` predicate strings ("visual_type=card,width__gt=500"): parsing
// into a predicate list and testing object-model entities against it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/queryset.hpp"

namespace ravok::core {

using Json = ravok_object_model::Json;

/// One clause: a "__"-separated field path, a lookup name of LOOKUPS and the
/// typed expected value (a list for "in").
struct WherePredicate {
  std::string field_path;
  std::string lookup;
  Json expected;

  bool operator==(const WherePredicate&) const = default;
};

/// The clauses of `where_str` in order; blank clauses are skipped. Raises
/// ValueError "Invalid --where clause: '<clause>' (expected field=value)" at
/// the first clause without "=".
std::vector<WherePredicate> parse_where(std::string_view where_str);

/// Whether `obj` satisfies every predicate. A path that does not resolve, an
/// unknown lookup or values the lookup cannot compare make it false.
bool matches_where(const ravok_object_model::core::LookupValue& obj, const std::vector<WherePredicate>& predicates);
bool matches_where(const std::shared_ptr<ravok_object_model::core::AttributeHost>& obj,
                   const std::vector<WherePredicate>& predicates);

/// The typed value of a text: true/false, none/null (any letter case), a
/// float when it holds "." and reads whole, an integer (beyond 64 bits: a
/// float), text between matching quotes, else the text itself.
Json _infer_type(std::string_view value_str);

}  // namespace ravok::core
