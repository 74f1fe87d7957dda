#pragma once
// Addresses of schemas (RFC 3986): resolving a reference against a base and
// splitting off the fragment that names a place inside a document.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ravok_object_model::schemas::json_schema {

/// The five components of a URI reference. Absent components differ from
/// empty ones ("x?" has an empty query, "x" none).
struct UriParts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

/// Splits a URI reference into its components; never fails.
UriParts parse_uri(std::string_view text);

/// The text form of the components.
std::string compose_uri(const UriParts& parts);

/// The target of `reference` resolved against `base` (RFC 3986 section 5.2),
/// dot segments removed. An empty base leaves a relative reference relative.
std::string resolve_uri(std::string_view base, std::string_view reference);

/// (address without fragment, fragment without its "#"); "x#" and "x" both
/// give ("x", "").
std::pair<std::string, std::string> split_fragment(std::string_view uri);

/// Percent-escapes decoded; malformed escapes are kept as written.
std::string percent_decode(std::string_view text);

}  // namespace ravok_object_model::schemas::json_schema
