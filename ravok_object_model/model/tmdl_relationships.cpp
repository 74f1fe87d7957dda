#include "ravok_object_model/model/tmdl_relationships.hpp"

#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/model/tmdl_regex.hpp"

namespace ravok_object_model::model {

namespace fs = std::filesystem;

const core::WarningCategory TmdlParserWarning{"TmdlParserWarning", &core::UserWarning};

namespace {

using detail::LinePattern;

// A quoted name, or a bare one: groups 1 and 2 for the table, 3 and 4 for the
// column.
constexpr std::string_view kColumnReference = "\\s*(?:'([^']+)'|([^.'\\s]+))\\.(?:'([^']+)'|(\\S+))";

struct Patterns {
  // Desktop names auto-detected relationships "AutoDetected_<guid>", so an id
  // takes letters and underscores besides the GUID's hex digits and hyphens;
  // a GUID-only id would drop those relationships, or fold their lines into
  // the relationship before them.
  LinePattern header{"^\\s*relationship\\s+([0-9A-Za-z_-]+)\\s*$"};
  LinePattern from_column{"^\\s*fromColumn:" + std::string(kColumnReference)};
  LinePattern to_column{"^\\s*toColumn:" + std::string(kColumnReference)};
  LinePattern is_active{"^\\s*isActive:\\s*([\\p{L}\\p{N}_]+)"};
  LinePattern to_cardinality{"^\\s*toCardinality:\\s*([\\p{L}\\p{N}_]+)"};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

std::string first_non_empty(icu::RegexMatcher& m, int32_t a, int32_t b) {
  std::string value = detail::group_text(m, a);
  if (value.empty()) value = detail::group_text(m, b);
  return core::strip(value);
}

struct ColumnReference {
  std::string table;
  std::string column;
};

std::optional<ColumnReference> find_reference(const LinePattern& pattern, const icu::UnicodeString& text,
                                              int32_t start, int32_t end) {
  auto m = pattern.matcher(text);
  detail::set_region(*m, start, end);
  if (!detail::next(*m)) return std::nullopt;
  return ColumnReference{first_non_empty(*m, 1, 2), first_non_empty(*m, 3, 4)};
}

std::string read_word(icu::RegexMatcher& m) {
  return core::to_lower(detail::group_text(m, 1));
}

}  // namespace

Json parse_relationships(std::string_view tmdl_content) {
  const Patterns& p = patterns();
  const icu::UnicodeString text = detail::from_utf8(tmdl_content);

  const auto headers = detail::find_all(p.header, text, 0, text.length(),
                                        [](icu::RegexMatcher& m) { return detail::group_text(m, 1); });

  Json records = Json::array();
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const int32_t start = headers[i].end;
    const int32_t end = i + 1 < headers.size() ? headers[i + 1].start : text.length();
    auto from = find_reference(p.from_column, text, start, end);
    auto to = find_reference(p.to_column, text, start, end);
    if (!from || !to) continue;
    auto active = detail::find_first(p.is_active, text, start, end, read_word);
    auto cardinality = detail::find_first(p.to_cardinality, text, start, end, read_word);
    records.push_back(Json{{"id", headers[i].value},
                           {"from_table", from->table},
                           {"from_column", from->column},
                           {"to_table", to->table},
                           {"to_column", to->column},
                           {"is_active", !(active && *active == "false")},
                           {"to_cardinality", cardinality ? *cardinality : "one"}});
  }
  return records;
}

Json parse_tmdl_relationships(const fs::path& semantic_model_dir,
                              const std::optional<fs::path>& allowed_root) {
  const fs::path boundary = core::resolve_path(allowed_root ? *allowed_root : semantic_model_dir);
  core::ensure_resolved_within(semantic_model_dir, boundary, "semantic_model_path");
  const fs::path file = core::ensure_resolved_within(semantic_model_dir / "definition" / "relationships.tmdl",
                                                     boundary, "relationships_path");
  std::error_code ec;
  if (!fs::exists(file, ec)) return Json::array();
  try {
    std::string bytes = core::read_file_bytes(file);
    core::require_utf8(bytes);
    return parse_relationships(core::universal_newlines(bytes));
  } catch (const core::UnicodeDecodeError& e) {
    core::warn(TmdlParserWarning, "Failed to decode relationships.tmdl: " + e.message());
  } catch (const core::OSError& e) {
    core::warn(TmdlParserWarning, "Failed to read relationships.tmdl: " + e.message());
  } catch (const std::exception& e) {
    core::warn(TmdlParserWarning, std::string("Unexpected error parsing relationships.tmdl: ") + e.what());
  }
  return Json::array();
}

}  // namespace ravok_object_model::model
