#include "ravok/core/breadcrumbs.hpp"

#include <fmt/format.h>

#include "ravok/core/output.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/features.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;

namespace {

using S = BreadcrumbSuggestion;
constexpr std::monostate kNone{};
constexpr PathType REPORT = PathType::REPORT;
constexpr PathType PAGE = PathType::PAGE;
constexpr PathType VISUAL = PathType::VISUAL;

// Commands that some builds lack: `script` unless built in, `wireframe` in
// every build.
constexpr std::string_view kScriptTerms[] = {"ravok script", "bulk modify with Python"};
constexpr std::string_view kWireframeCommand = "ravok wireframe";

bool mentions(const BreadcrumbSuggestion& s, std::string_view term) {
  return s.command.find(term) != std::string::npos || s.description.find(term) != std::string::npos;
}

const std::vector<BreadcrumbSuggestion>* select_row(const BreadcrumbMap& rows, std::optional<PathType> path_type,
                                                    std::optional<std::string_view> result_state) {
  auto find = [&](const BreadcrumbKey& key) -> const std::vector<BreadcrumbSuggestion>* {
    for (const auto& [k, suggestions] : rows) {
      if (k == key) return &suggestions;
    }
    return nullptr;
  };
  if (result_state && !result_state->empty()) {
    if (auto* row = find(BreadcrumbKey(std::string(*result_state)))) return row;
  }
  if (auto* row = find(path_type ? BreadcrumbKey(*path_type) : BreadcrumbKey(kNone))) return row;
  return find(BreadcrumbKey(kNone));
}

}  // namespace

// clang-format off
const std::map<std::string, BreadcrumbMap, std::less<>> BREADCRUMBS = {
  {"ls", {
    {kNone, {S{"ravok ls \"{report}.Report\"", "drill into report"},
             S{"ravok ls --all pages", "all pages across reports"},
             S{"ravok tree \"{report}.Report\" -v", "see structure with fields"}}},
    {REPORT, {S{"ravok model \"{path}\" -d", "view model tables/measures"},
              S{"ravok color list \"{path}\"", "audit every color (report + theme)"},
              S{"ravok fields list \"{path}\"", "list all fields in use"}}},
    {PAGE, {S{"ravok get \"{path}/{visual}.Visual\"", "inspect visual properties"},
            S{"ravok wireframe \"{path}\"", "see visual layout"},
            S{"ravok add visual card \"{path}\"", "add a visual"}}},
    {VISUAL, {S{"ravok set \"{path}.title.text\" \"Title\"", "modify property"},
              S{"ravok fields add \"{path}\" Values Table.Field", "bind a field"},
              S{"ravok script \"{report}.Report\"", "bulk modify with Python"}}},
  }},
  {"tree", {
    {kNone, {S{"ravok tree \"{report}.Report\" -v", "show fields for report"},
             S{"ravok fields find \"term\"", "search across all reports"},
             S{"ravok model \"{report}.Report\" -d", "view model definition"}}},
    {REPORT, {S{"ravok model \"{path}\" -d", "view model tables/measures"},
              S{"ravok theme colors \"{path}\"", "see theme palette"},
              S{"ravok fields find \"term\" \"{path}\"", "search for field/measure"}}},
  }},
  {"cat", {
    {PAGE, {S{"ravok get \"{path}\"", "view structured properties"},
            S{"ravok set \"{path}.displayName\" \"Name\"", "modify property"},
            S{"ravok script \"{report}.Report\"", "bulk modify with Python"}}},
    {VISUAL, {S{"ravok get \"{path}\"", "view structured properties"},
              S{"ravok set \"{path}.title.text\" \"Title\"", "modify property"},
              S{"ravok fields list \"{path}\"", "see field bindings"}}},
  }},
  {"get", {
    {REPORT, {S{"ravok set \"{path}.settings.exportDataMode\" \"AllowSummarized\"", "modify setting"},
              S{"ravok cat \"{path}/theme\"", "view full theme"},
              S{"ravok script \"{path}\"", "bulk modify with Python"}}},
    {PAGE, {S{"ravok set \"{path}.displayName\" \"Name\"", "modify property"},
            S{"ravok script \"{report}.Report\"", "bulk modify with Python"},
            S{"ravok add visual card \"{path}\"", "add a visual"}}},
    {VISUAL, {S{"ravok set \"{path}.title.text\" \"Title\"", "modify property"},
              S{"ravok fields add \"{path}\" Values Table.Field", "bind a field"},
              S{"ravok script \"{report}.Report\"", "bulk modify with Python"}}},
  }},
  {"set", {
    {REPORT, {S{"ravok validate \"{path}\"", "verify changes"},
              S{"ravok get \"{path}\"", "confirm change"}}},
    {PAGE, {S{"ravok validate \"{report}.Report\"", "verify changes"},
            S{"ravok wireframe \"{path}\"", "see layout"}}},
    {VISUAL, {S{"ravok validate \"{report}.Report\"", "verify changes"},
              S{"ravok get \"{path}\"", "confirm change"}}},
  }},
  {"new_report", {
    {REPORT, {S{"ravok add page \"{path}/Page.Page\"", "add a page"},
              S{"ravok validate \"{path}\"", "verify structure"},
              S{"ravok ls \"{path}\"", "view contents"}}},
  }},
  {"new_page", {
    {PAGE, {S{"ravok add visual card \"{path}\"", "add a card"},
            S{"ravok add visual table \"{path}\"", "add a table"},
            S{"ravok wireframe \"{page_parent}\"", "see layout"}}},
  }},
  {"new_visual", {
    {VISUAL, {S{"ravok fields add \"{path}\" Values Table.Field", "bind a field"},
              S{"ravok set \"{path}.title.text\" \"Title\"", "set title"},
              S{"ravok validate \"{report}.Report\"", "verify structure"}}},
  }},
  {"fields_list", {
    {kNone, {S{"ravok fields list \"{report}.Report\"", "filter to report"},
             S{"ravok fields find \"term\"", "search for specific field"}}},
    {REPORT, {S{"ravok fields find \"term\" \"{path}\"", "search for field"},
              S{"ravok model \"{path}\" -d", "view full model"},
              S{"ravok fields replace \"{path}\" --from Old --to New", "bulk replace"}}},
    {PAGE, {S{"ravok fields find \"term\" \"{report}.Report\"", "search report"},
            S{"ravok tree \"{report}.Report\" -v", "see all fields"}}},
    {VISUAL, {S{"ravok fields add \"{path}\" Values Table.Field", "add field"},
              S{"ravok get \"{path}\"", "view visual properties"}}},
  }},
  {"fields_find", {
    {REPORT, {S{"ravok fields replace \"{path}\" --from Old --to New", "bulk replace"},
              S{"ravok model \"{path}\" -d", "view model definition"},
              S{"ravok dax measures list \"{path}\"", "list extension measures"}}},
  }},
  {"model", {
    {kNone, {S{"ravok model \"{report}.Report\" -d", "view specific model"},
             S{"ravok fields list \"{report}.Report\"", "see field usage"}}},
    {REPORT, {S{"ravok model \"{path}\" -d -t TableName", "filter to table"},
              S{"ravok fields list \"{path}\"", "see field usage"},
              S{"ravok dax measures list \"{path}\"", "list extension measures"}}},
  }},
  {"theme", {
    {REPORT, {S{"ravok theme colors \"{path}\"", "extract colors"},
              S{"ravok theme set-colors \"{path}\" good \"#00B050\"", "modify color"},
              S{"ravok theme fonts \"{path}\"", "view theme fonts"},
              S{"ravok theme set-fonts \"{path}\" title --font-size 14", "set a font level"}}},
  }},
  {"theme_colors", {
    {REPORT, {S{"ravok color replace \"{path}\" --from \"#HEX\" --to \"#HEX\"", "swap a color report-wide"},
              S{"ravok theme set-colors \"{path}\" good \"#00B050\"", "modify a theme slot"},
              S{"ravok cat \"{path}/theme\"", "view full theme"}}},
  }},
  {"dax_list", {
    {REPORT, {S{"ravok dax measures add \"{path}\" -t Table -n Name -e \"...\" -d Double", "add measure"},
              S{"ravok model \"{path}\" -d", "view model"},
              S{"ravok fields list \"{path}\"", "see field usage"}}},
  }},
  {"dax_add", {
    {REPORT, {S{"ravok validate \"{path}\"", "verify structure"},
              S{"ravok dax measures list \"{path}\"", "confirm measure"}}},
  }},
  {"filters_list", {
    {REPORT, {S{"ravok filters pane-hide \"{path}\"", "hide filter pane"},
              S{"ravok add filter \"{path}\" categorical", "add filter"},
              S{"ravok filters hide \"{path}/Filter.Filter\"", "hide specific filter"}}},
    {PAGE, {S{"ravok add filter \"{path}\" categorical", "add page filter"},
            S{"ravok ls \"{path}\"", "view page contents"}}},
  }},
  {"validate", {
    {std::string("success"), {S{"ravok open \"{path}\"", "open in Power BI Desktop"},
                              S{"ravok publish \"{path}\"", "publish to workspace"}}},
    {std::string("error"), {S{"ravok cat \"{path}\"", "view problematic file"},
                            S{"ravok schema types", "discover properties"}}},
  }},
  {"wireframe", {
    {REPORT, {S{"ravok wireframe \"{path}\" --page PageName", "single page"},
              S{"ravok ls \"{path}\"", "list view"},
              S{"ravok add visual card \"{path}/Page.Page\"", "add visual"}}},
    {PAGE, {S{"ravok ls \"{path}\"", "list visuals"},
            S{"ravok visuals align \"{path}\"", "align visuals"},
            S{"ravok add visual card \"{path}\"", "add visual"}}},
  }},
};
// clang-format on

BreadcrumbNames _names_from_path(std::optional<std::string_view> path) {
  std::string report, page, visual;
  if (path && !path->empty()) {
    for (const std::string& part : rom::split(*path, '/')) {
      if (rom::ends_with(part, ".Report"))
        report = part.substr(0, part.size() - 7);
      else if (rom::ends_with(part, ".Page"))
        page = part.substr(0, part.size() - 5);
      else if (rom::ends_with(part, ".Visual"))
        visual = part.substr(0, part.size() - 7);
    }
    if (rom::ends_with(*path, ".pbix")) report = std::string(path->substr(0, path->size() - 5));
  }
  BreadcrumbNames names;
  names.page_parent = report.empty() ? "Report.Report" : report + ".Report";
  names.report = report.empty() ? "Report" : report;
  names.page = page.empty() ? "Page" : page;
  names.visual = visual.empty() ? "Visual" : visual;
  names.path = path && !path->empty() ? std::string(*path) : "Report.Report";
  return names;
}

std::string _fill_template(std::string_view command_template, const BreadcrumbNames& names) {
  static constexpr std::pair<std::string_view, std::string BreadcrumbNames::*> kFields[] = {
      {"{report}", &BreadcrumbNames::report},
      {"{page}", &BreadcrumbNames::page},
      {"{visual}", &BreadcrumbNames::visual},
      {"{path}", &BreadcrumbNames::path},
      {"{page_parent}", &BreadcrumbNames::page_parent}};
  std::string out;
  std::size_t pos = 0;
  while (pos < command_template.size()) {
    bool replaced = false;
    if (command_template[pos] == '{') {
      for (const auto& [placeholder, field] : kFields) {
        if (command_template.substr(pos, placeholder.size()) == placeholder) {
          out += names.*field;
          pos += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += command_template[pos++];
  }
  return out;
}

std::vector<BreadcrumbSuggestion> _filter_standalone_suggestions(const std::vector<BreadcrumbSuggestion>& suggestions,
                                                                 bool enable_script) {
  std::vector<BreadcrumbSuggestion> out;
  for (const auto& s : suggestions) {
    if (s.command.find(kWireframeCommand) != std::string::npos) continue;
    if (!enable_script && (mentions(s, kScriptTerms[0]) || mentions(s, kScriptTerms[1]))) continue;
    out.push_back(s);
  }
  return out;
}

std::vector<BreadcrumbSuggestion> get_breadcrumbs(std::string_view command, std::optional<PathType> path_type,
                                                  std::optional<std::string_view> path,
                                                  std::optional<std::string_view> result_state) {
  BreadcrumbNames names = _names_from_path(path);
  auto entry = BREADCRUMBS.find(command);
  if (entry == BREADCRUMBS.end()) return {};
  const auto* row = select_row(entry->second, path_type, result_state);
  if (!row) return {};
  std::vector<BreadcrumbSuggestion> out;
  for (const auto& s : _filter_standalone_suggestions(*row, ENABLE_SCRIPT))
    out.push_back(BreadcrumbSuggestion{_fill_template(s.command, names), s.description});
  return out;
}

namespace {

bool may_print() { return !is_quiet() && console().is_terminal() && !_structured_stdout_enabled(); }

void print_block(const std::vector<BreadcrumbSuggestion>& suggestions) {
  if (suggestions.empty()) return;
  console().print("[dim]Next:[/dim]");
  for (std::size_t i = 0; i < suggestions.size() && i < 3; ++i) {
    // Paths typed on the command line may hold brackets: show them as typed.
    console().print(fmt::format("  [dim]*[/dim] [cyan]{}[/cyan]  [dim]({})[/dim]", term::escape(suggestions[i].command),
                                term::escape(suggestions[i].description)));
  }
}

}  // namespace

void print_breadcrumbs(std::optional<std::string_view> command, std::optional<PathType> path_type,
                       std::optional<std::string_view> path, std::optional<std::string_view> result_state) {
  if (!may_print() || !command) return;
  print_block(get_breadcrumbs(*command, path_type, path, result_state));
}

void print_breadcrumbs(const std::vector<BreadcrumbSuggestion>& suggestions) {
  if (!may_print()) return;
  print_block(suggestions);
}

void breadcrumb(std::string_view command, std::optional<PathType> path_type, std::optional<std::string_view> path,
                std::optional<std::string_view> result_state) {
  print_breadcrumbs(command, path_type, path, result_state);
}

}  // namespace ravok::core
