#pragma once
// The validation categories switched off for this run (`--skip`,
// `RAVOK_SKIP`), and the rawdog umbrella that switches every one off
// (`--rawdog`, `RAVOK_RAWDOG`). Filled once at start-up, then only read.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ravok::core {

/// The six canonical category names, in alphabetical order.
inline constexpr std::array<std::string_view, 6> VALID_SKIP_CATEGORIES = {
    "enums", "fields", "qa", "schema", "schema-version", "structure"};

/// Trimmed, lower-cased, with an alias replaced by its canonical name
/// ("field" -> "fields", "semantic"/"catalog" -> "enums",
/// "schema-versions"/"schemaversion" -> "schema-version"). Membership of the
/// six is not checked.
std::string canonical_category(std::string_view value);

/// The canonical names of the raw `--skip` inputs: each value split at
/// commas, pieces trimmed, empty pieces passed over. The first unknown piece
/// raises ValueError "Unknown --skip category '<piece>'. Valid: enums, ...".
std::set<std::string> parse_skip_values(const std::optional<std::vector<std::string>>& values);

/// Replaces the skipped set (names are not checked).
void set_skips(const std::set<std::string>& categories);
void set_rawdog(bool value);
bool is_rawdog();

/// True under the rawdog umbrella, else when the canonical form of
/// `category` is skipped.
bool should_skip(std::string_view category);

/// Back to the start state: nothing skipped, umbrella off.
void reset_skips();

}  // namespace ravok::core
