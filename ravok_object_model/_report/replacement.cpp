// Report-wide field and table replacement. Every refusal is decided before
// the first rewrite, so a refused call leaves every document as it was.

#include "ravok_object_model/_report/replacement.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/model/field_replacement.hpp"
#include "ravok_object_model/model/field_resolver.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model::model {

std::vector<FieldReferenceSite> enumerate_report_field_reference_sites(Report& report) {
  ReportSitesView view{.name = report.name(), .json = &report._json()};
  for (const auto& page : report.pages()) {
    PageSitesView page_view{.name = page->name(), .display_name = page->display_name(), .json = &page->_json()};
    for (const auto& visual : page->visuals()) {
      page_view.visuals.push_back({.name = visual->name(), .visual_type = visual->visual_type(), .data = &visual->_data()});
    }
    view.pages.push_back(std::move(page_view));
  }
  return enumerate_report_field_reference_sites(view);
}

}  // namespace ravok_object_model::model

namespace ravok_object_model::_report {

namespace {

constexpr std::string_view kUnbindAdvice = "; explicitly unbind the source field and rebind the target field.";

// The target page and visual of a scoped run; both null for the whole report.
struct ScopeTargets {
  std::shared_ptr<Page> page;
  std::shared_ptr<Visual> visual;
};

ScopeTargets resolve_scope(Report& report, const ReplacementScope& scope) {
  if (scope.visual_name && !scope.page_name) throw core::ValueError("visual_name requires page_name");
  ScopeTargets targets;
  if (scope.page_name) {
    targets.page = report.get_page(*scope.page_name);
    if (scope.visual_name) targets.visual = targets.page->get_visual(*scope.visual_name);
  }
  return targets;
}

// Runs the rewrite over the scope: the one visual, the one page, or every
// page followed by the report filters.
std::vector<model::FieldReplacementChange> rewrite_in_scope(
    Report& report, const ScopeTargets& targets,
    const std::function<std::vector<std::string>(Visual&)>& in_visual,
    const std::function<std::vector<model::FieldReplacementChange>(Page&)>& in_page,
    const std::function<bool(Json&)>& in_filter_item, std::string_view dirty_field) {
  std::vector<model::FieldReplacementChange> changes;
  if (targets.visual) {
    std::vector<std::string> locations = in_visual(*targets.visual);
    if (!locations.empty()) {
      changes.push_back({.scope = "visual",
                         .page_name = targets.page->display_name(),
                         .visual_type = targets.visual->visual_type(),
                         .visual_name = targets.visual->name(),
                         .locations = std::move(locations)});
    }
    return changes;
  }
  if (targets.page) return in_page(*targets.page);

  for (const auto& page : report.pages()) {
    auto page_changes = in_page(*page);
    std::move(page_changes.begin(), page_changes.end(), std::back_inserter(changes));
  }
  bool changed = false;
  if (Json* entries = _stored_filters(report._json())) {
    report._capture_original_state_if_needed();
    for (Json& entry : *entries) {
      if (entry.is_object() && in_filter_item(entry)) changed = true;
    }
  }
  if (changed) {
    report.mark_dirty(dirty_field);
    changes.push_back({.scope = "report", .locations = {"filterConfig"}});
  }
  return changes;
}

std::size_t count_dots(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')); }

// The sites whose source references name `from_ref`: exactly, else after
// Unicode case folding.
std::vector<const model::FieldReferenceSite*> matched_sites(const std::vector<model::FieldReferenceSite>& sites,
                                                            std::string_view from_ref) {
  std::vector<const model::FieldReferenceSite*> exact;
  for (const auto& site : sites) {
    if (source_references(site).contains(std::string(from_ref))) exact.push_back(&site);
  }
  if (!exact.empty()) return exact;
  const std::string folded = core::casefold(from_ref);
  std::vector<const model::FieldReferenceSite*> folded_matches;
  for (const auto& site : sites) {
    for (const std::string& reference : source_references(site)) {
      if (core::casefold(reference) == folded) {
        folded_matches.push_back(&site);
        break;
      }
    }
  }
  return folded_matches;
}

std::string quoted_pair(const std::pair<std::string, std::string>& pair) {
  return core::py_repr(pair.first) + "." + core::py_repr(pair.second);
}

// The destination as metadata proves it, or none. A dotted destination must
// be proven; a plain one falls back to the text as typed.
std::optional<FieldInfo> resolve_destination(model::FieldResolver& resolver, std::string_view to_ref) {
  const bool must_prove = count_dots(to_ref) > 1;
  const auto refuse = [&](std::exception_ptr cause) {
    core::ValueError error("Cannot unambiguously resolve dotted destination " + core::py_repr(to_ref) +
                           ". Connect a semantic model or define the extension measure; --skip-validation cannot "
                           "guess dotted table/field boundaries.");
    error.set_cause(std::move(cause));
    throw error;
  };
  std::optional<FieldInfo> target;
  try {
    target = resolver.resolve_field_reference_from_metadata(to_ref);
  } catch (const FieldValidationError&) {
    if (must_prove) refuse(std::current_exception());
  } catch (const model::ModelLoadError&) {
    if (must_prove) refuse(std::current_exception());
  } catch (const core::ValueError&) {
    if (must_prove) refuse(std::current_exception());
  }
  if (!target && must_prove) refuse(nullptr);
  return target;
}

}  // namespace

std::optional<std::string> normalize_kind(std::optional<std::string_view> kind) {
  if (!kind) return std::nullopt;
  if (*kind == "Column" || *kind == "Aggregation") return "Column";
  if (*kind == "Measure" || *kind == "ExtensionMeasure" || *kind == "Extension Measure") return "Measure";
  if (*kind == "Hierarchy" || *kind == "HierarchyLevel") return "Hierarchy";
  return std::nullopt;
}

std::set<std::string> source_references(const model::FieldReferenceSite& site) {
  std::set<std::string> references;
  if (!site.field.table.empty() && !site.field.name.empty()) references.insert(site.field.table + "." + site.field.name);
  if (!site.field_ref.empty()) references.insert(site.field_ref);
  return references;
}

std::vector<model::FieldReplacementChange> replace_field(Report& report, std::string_view from_ref,
                                                         std::string_view to_ref, bool is_extension,
                                                         const ReplacementScope& scope) {
  if (from_ref.find('.') == std::string_view::npos) {
    throw core::ValueError("from_ref must be 'Table.Field' format, got: " + core::py_repr(from_ref));
  }
  if (to_ref.find('.') == std::string_view::npos) {
    throw core::ValueError("to_ref must be 'Table.Field' format, got: " + core::py_repr(to_ref));
  }
  model::FieldResolver resolver(report.report_dir(), {.validate_against_model = true,
                                                      .strict = false,
                                                      .allowed_root = report.filesystem_boundary()});
  const ScopeTargets targets = resolve_scope(report, scope);

  std::vector<model::FieldReferenceSite> sites = model::enumerate_report_field_reference_sites(report);
  if (targets.page) {
    std::string prefix = "definition/pages/" + targets.page->name() + "/";
    if (targets.visual) prefix += "visuals/" + targets.visual->name() + "/";
    std::erase_if(sites, [&](const model::FieldReferenceSite& site) { return !site.path.starts_with(prefix); });
  }
  const auto matched = matched_sites(sites, from_ref);

  std::set<std::pair<std::string, std::string>> pairs;
  for (const model::FieldReferenceSite* site : matched) {
    const std::string& table = site->field.table;
    if (!table.empty() && site->field_ref.starts_with(table + ".")) {
      pairs.emplace(table, site->field_ref.substr(table.size() + 1));
    }
  }
  if (pairs.size() > 1) {
    std::vector<std::string> listed;
    for (const auto& pair : pairs) listed.push_back(quoted_pair(pair));
    throw core::ValueError("Ambiguous source field reference " + core::py_repr(from_ref) + "; report sites match " +
                           core::join(listed, ", "));
  }
  const auto [old_table, old_field] = pairs.empty() ? resolver.parse_field_reference(from_ref) : *pairs.begin();

  const std::optional<FieldInfo> target = resolve_destination(resolver, to_ref);
  bool target_is_extension = is_extension;
  std::string new_table;
  std::string new_field;
  if (target) {
    new_table = target->table;
    new_field = target->name;
    target_is_extension = is_extension || target->is_extension;
  } else {
    std::tie(new_table, new_field) = resolver.parse_field_reference(to_ref);
  }

  std::set<std::string> source_kinds;
  for (const model::FieldReferenceSite* site : matched) {
    const std::string& kind =
        site->actual_kind && !site->actual_kind->empty() ? *site->actual_kind : site->field.field_type;
    if (auto normalized = normalize_kind(kind)) source_kinds.insert(*normalized);
  }
  if (source_kinds.size() > 1) {
    throw core::ValueError("Source field " + core::py_repr(from_ref) + " has heterogeneous serialized kinds (" +
                           core::join(std::vector<std::string>(source_kinds.begin(), source_kinds.end()), ", ") + ")" +
                           std::string(kUnbindAdvice));
  }
  const std::optional<std::string> source_kind =
      source_kinds.empty() ? std::nullopt : std::optional<std::string>(*source_kinds.begin());
  std::optional<std::string> target_kind = target ? normalize_kind(target->field_type) : std::nullopt;
  if (!target_kind && target_is_extension) target_kind = "Measure";

  if (source_kind == "Hierarchy") {
    throw core::ValueError("Hierarchy field replacement cannot safely rename " + core::py_repr(from_ref) +
                           std::string(kUnbindAdvice));
  }
  if (target_kind == "Hierarchy") {
    throw core::ValueError("Cannot replace " + source_kind.value_or("unknown") + " field " + core::py_repr(from_ref) +
                           " with Hierarchy field " + core::py_repr(to_ref) + std::string(kUnbindAdvice));
  }
  if (source_kind && target_kind && *source_kind != *target_kind) {
    throw core::ValueError("Cannot replace " + *source_kind + " field " + core::py_repr(from_ref) + " with " +
                           *target_kind + " field " + core::py_repr(to_ref) + std::string(kUnbindAdvice));
  }

  return rewrite_in_scope(
      report, targets,
      [&](Visual& visual) {
        return visual.replace_fields(old_table, old_field, new_table, new_field, target_is_extension);
      },
      [&](Page& page) { return page.replace_fields(old_table, old_field, new_table, new_field, target_is_extension); },
      [&](Json& entry) {
        return model::replace_field_in_filter_item(entry, old_table, old_field, new_table, new_field,
                                                   target_is_extension);
      },
      "field_replacement");
}

std::vector<model::FieldReplacementChange> replace_table(Report& report, std::string_view from_table,
                                                         std::string_view to_table, const ReplacementScope& scope) {
  if (from_table.empty() || to_table.empty()) throw core::ValueError("table names must be non-empty");
  if (from_table.find('.') != std::string_view::npos || to_table.find('.') != std::string_view::npos) {
    throw core::ValueError(
        "replace_table expects bare table names without '.'; use replace_field for 'Table.Field' renames");
  }
  const ScopeTargets targets = resolve_scope(report, scope);
  return rewrite_in_scope(
      report, targets, [&](Visual& visual) { return visual.replace_table(from_table, to_table); },
      [&](Page& page) { return page.replace_table(from_table, to_table); },
      [&](Json& entry) { return model::replace_table_in_filter_item(entry, from_table, to_table); },
      "table_replacement");
}

}  // namespace ravok_object_model::_report
