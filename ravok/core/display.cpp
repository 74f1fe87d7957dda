#include "ravok/core/display.hpp"

#include <fmt/format.h>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;

std::optional<std::string_view> ColorMap::get(std::string_view key) const {
  struct Entry {
    std::string_view key;
    std::string_view ColorMap::*member;
  };
  static constexpr Entry kEntries[] = {{"report", &ColorMap::report},
                                       {"page", &ColorMap::page},
                                       {"visual", &ColorMap::visual},
                                       {"filter", &ColorMap::filter},
                                       {"bookmark", &ColorMap::bookmark},
                                       {"theme", &ColorMap::theme},
                                       {"model", &ColorMap::model},
                                       {"workspace", &ColorMap::workspace},
                                       {"success", &ColorMap::success},
                                       {"error", &ColorMap::error},
                                       {"warning", &ColorMap::warning},
                                       {"info", &ColorMap::info},
                                       {"column", &ColorMap::column},
                                       {"measure", &ColorMap::measure},
                                       {"ext_measure", &ColorMap::ext_measure},
                                       {"vis_calc", &ColorMap::vis_calc},
                                       {"annotation", &ColorMap::annotation},
                                       {"image", &ColorMap::image},
                                       {"brand", &ColorMap::brand},
                                       {"muted", &ColorMap::muted},
                                       {"accent", &ColorMap::accent}};
  for (const auto& e : kEntries) {
    if (e.key == key) return this->*e.member;
  }
  return std::nullopt;
}

term::Text format_path(const FormatPathOptions& options) {
  term::Text text;
  auto present = [](const std::optional<std::string>& s) { return s && !s->empty(); };
  auto suffix = [&](const char* s) { return options.include_suffix ? std::string(s) : std::string(); };
  if (present(options.report)) text.append(*options.report + suffix(".Report"), COLORS.report);
  if (present(options.page)) {
    text.append("/", "dim");
    text.append(*options.page + suffix(".Page"), COLORS.page);
  }
  if (present(options.visual)) {
    text.append("/", "dim");
    text.append(*options.visual + suffix(".Visual"), COLORS.visual);
  }
  return text;
}

std::string format_count(long long count, std::string_view singular, std::optional<std::string_view> plural) {
  std::string word = count == 1 ? std::string(singular) : (plural ? std::string(*plural) : std::string(singular) + "s");
  return fmt::format("[dim]({} {})[/dim]", count, word);
}

std::string get_field_color(std::string_view field_type) {
  std::string lower = rom::to_lower(field_type);
  if (lower == "column" || lower == "hierarchy") return std::string(COLORS.column);
  if (lower == "measure" || lower == "aggregation" || lower == "visual calculation") return std::string(COLORS.measure);
  if (lower == "extension measure") return std::string(COLORS.ext_measure);
  return "default";
}

std::string get_field_type_label(std::string_view field_type) {
  if (field_type == "Aggregation") return "Measure";
  if (field_type == "Extension Measure") return "Ext Measure";
  if (field_type == "Visual Calculation") return "Vis Calc";
  return std::string(field_type);
}

term::Text format_field(std::string_view name, std::optional<std::string_view> table, std::string_view field_type) {
  std::string style = get_field_color(field_type);
  term::Text text;
  if (table && !table->empty()) {
    text.append(*table, style);
    text.append(".", style);
  }
  text.append(name, style);
  text.append(fmt::format(" ({})", get_field_type_label(field_type)), "dim");
  return text;
}

term::Table create_table(const CreateTableOptions& options) {
  term::Table table(term::TableOptions{
      .title = options.title, .show_header = options.show_header, .header_style = "bold", .border_style = "dim"});
  for (const auto& column : options.columns) table.add_column(column.header, column.style.value_or(""), column.options);
  return table;
}

}  // namespace ravok::core
