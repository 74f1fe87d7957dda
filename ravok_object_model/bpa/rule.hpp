#pragma once
// One best-practice rule and the JSON rule files that hold rules: read from
// text, parsed data, disk, an http(s) address or the built-in set, and
// written back as an array of PascalCase objects.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/bpa/rule_value.hpp"
#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::bpa {

/// Severity scale of a rule: 1 info, 2 warning, 3 error.
enum class Severity : int { INFO = 1, WARNING = 2, ERROR = 3 };

/// "info", "warning", "error"; any other level "severity-<level>".
std::string label(std::int64_t level);
inline std::string label(Severity level) { return label(static_cast<std::int64_t>(level)); }

/// The kinds of report object a rule is evaluated against, as bit flags.
enum class RuleScope : unsigned {
  NONE = 0,
  REPORT = 1,
  PAGE = 2,
  VISUAL = 4,
  FILTER = 8,
  BOOKMARK = 16,
  MEASURE = 32,
  VISUAL_CALCULATION = 64,
  THEME = 128,
};

constexpr RuleScope operator|(RuleScope a, RuleScope b) noexcept {
  return static_cast<RuleScope>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr RuleScope operator&(RuleScope a, RuleScope b) noexcept {
  return static_cast<RuleScope>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr RuleScope& operator|=(RuleScope& a, RuleScope b) noexcept { return a = a | b; }
/// True when every bit of `flag` is set in `scope`.
constexpr bool has_scope(RuleScope scope, RuleScope flag) noexcept { return (scope & flag) == flag; }

/// The scope words of rule files, in the order messages list them.
inline constexpr std::array<std::pair<std::string_view, RuleScope>, 9> SCOPE_MAP{{
    {"report", RuleScope::REPORT},
    {"page", RuleScope::PAGE},
    {"visual", RuleScope::VISUAL},
    {"filter", RuleScope::FILTER},
    {"bookmark", RuleScope::BOOKMARK},
    {"measure", RuleScope::MEASURE},
    {"visual_calculation", RuleScope::VISUAL_CALCULATION},
    {"visualcalculation", RuleScope::VISUAL_CALCULATION},
    {"theme", RuleScope::THEME},
}};

/// Display name of each single flag.
inline constexpr std::array<std::pair<RuleScope, std::string_view>, 8> SCOPE_DISPLAY_NAMES{{
    {RuleScope::REPORT, "Report"},
    {RuleScope::PAGE, "Page"},
    {RuleScope::VISUAL, "Visual"},
    {RuleScope::FILTER, "Filter"},
    {RuleScope::BOOKMARK, "Bookmark"},
    {RuleScope::MEASURE, "Measure"},
    {RuleScope::VISUAL_CALCULATION, "VisualCalculation"},
    {RuleScope::THEME, "Theme"},
}};

/// One best-practice rule. Its expression is true for an object that violates
/// the rule. Fields may be changed after construction; only the constructor
/// checks the severity.
struct BpaRule {
  /// Raises ValueError "Invalid severity '<n>'. Valid severities: 1, 2, 3" for
  /// a severity outside 1 to 3; nothing else is checked.
  BpaRule(std::string id, std::string name, std::string category, std::int64_t severity, RuleScope scope,
          std::string expression, std::optional<std::string> fix_expression = std::nullopt,
          std::optional<std::string> description = std::nullopt,
          std::optional<std::string> learn_more_url = std::nullopt, std::vector<std::string> tags = {},
          Json params = Json::object(), bool enabled = true);

  std::string id;
  std::string name;
  std::string category;
  std::int64_t severity;
  RuleScope scope;
  std::string expression;
  std::optional<std::string> fix_expression;
  std::optional<std::string> description;
  std::optional<std::string> learn_more_url;
  std::vector<std::string> tags;
  /// Default parameter values, a JSON object in insertion order.
  Json params;
  bool enabled;

  std::string severity_label() const { return label(severity); }
  /// A fix expression that is not only white space.
  bool has_fix() const;
  /// Display names of the scope's flags, Report to Theme, each once.
  std::vector<std::string> scope_names() const;
  /// The description with every %key% of `context`, then of `params`,
  /// replaced by the value's text form; the name when there is no description.
  std::string interpolate_description(const RuleMap& context) const;
  /// The PascalCase object of rule files; empty optional members left out.
  Json to_dict() const;

  bool operator==(const BpaRule& other) const = default;
};

using BpaRulePtr = std::shared_ptr<const BpaRule>;
using BpaRules = std::vector<BpaRulePtr>;

/// No more than this many bytes of an answer from an address are read.
inline constexpr std::size_t MAX_RULES_RESPONSE_BYTES = 5242880;

/// Rules read from parsed data, and one "Skipping invalid rule '<id>': <why>"
/// message per entry that could not be read, both in entry order.
struct ParsedRules {
  BpaRules rules;
  std::vector<std::string> messages;
  /// The entries that were skipped, verbatim, for writers that must not drop
  /// what they could not read.
  std::vector<Json> rejected;
};

/// Reads an array of rule entries, or the "rules" member of an object (none:
/// no rules). Any other top level raises TypeError "Expected list or dict,
/// got <kind>". Prints and warns nothing.
ParsedRules parse_rules_data(const Json& data);

/// Parses `json_str` (NaN and Infinity read as numbers; a byte-order mark is
/// no JSON) and reads it as parse_rules_data does; each message goes to the
/// warnings channel as "[BPA] <message>", attributed to the caller.
BpaRules parse_rules(std::string_view json_str,
                     core::source_location where = core::source_location::current());

/// Reads a rule file with the program's JSON file reader (a byte-order mark
/// is fine, NaN is not; errors name the file). Messages go to the warnings
/// channel.
BpaRules load_rules(const std::filesystem::path& path,
                    core::source_location where = core::source_location::current());

/// Fetches a rule file over http or https through the default HTTP transport
/// (15 s to connect and for each wait). Raises ValueError "Only http/https
/// URLs are supported, got '<scheme>'" before any request; warns about plain
/// http; a status outside 200 to 299 raises HttpStatusError; at most
/// MAX_RULES_RESPONSE_BYTES are read, then the answer is closed; the bytes
/// must be UTF-8 and parse as parse_rules parses.
BpaRules load_rules_from_url(const std::string& url,
                             core::source_location where = core::source_location::current());

/// "bpa/builtin_rules.json" in the packaged data folder.
std::filesystem::path builtin_rules_path();

/// The built-in rules, read as load_rules reads a file.
BpaRules load_builtin_rules(core::source_location where = core::source_location::current());

/// Writes the rules' to_dict objects as a JSON array (indent 2, non-ASCII
/// kept, final line break) in place of `path`, atomically. The folder must
/// exist: a missing one raises FileNotFoundError naming `path`.
void save_rules(const BpaRules& rules, const std::filesystem::path& path);

/// True when `path` begins with "http://" or "https://" (letter case counts).
bool _is_url(std::string_view path);

/// The rule entries of a rule file's top level: an array itself, or an
/// object's "rules" array (none: empty). Raises the TypeError of
/// parse_rules_data for any other shape.
const Json& _rule_entries(const Json& data);

/// Reads one rule entry; raises ValueError or TypeError with the reason an
/// entry is skipped.
BpaRule _parse_rule(const Json& data);

/// The flags of a comma-separated scope text; ValueError "Unknown scope
/// '<piece>'. Valid scopes: ..." for a piece that is no scope word.
RuleScope _parse_scope(std::string_view scope_str);

/// Tags of a rule entry: an empty value none, an array its items' text forms,
/// an object its member names; a non-empty string raises TypeError.
std::vector<std::string> _parse_tags(const Json& tags);

/// Null, false, zero, "" and empty arrays and objects: the values a rule
/// file treats as not given.
bool _is_empty_value(const Json& value);

/// Truth of an "Enabled" value; a string raises TypeError.
bool _parse_bool(const Json& value);

/// The JSON text of a rule file or report rule file: indent 2, non-ASCII
/// kept, one final line break.
std::string _rule_file_text(const Json& document);

/// Writes `document` as _rule_file_text in place of `path`, atomically,
/// without creating folders (a missing folder raises FileNotFoundError).
void _write_rule_file(const std::filesystem::path& path, const Json& document);

/// Hands each message to the warnings channel as "[BPA] <message>".
void _report_skipped(const std::vector<std::string>& messages, core::source_location where);

}  // namespace ravok_object_model::bpa
