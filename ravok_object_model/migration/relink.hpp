#pragma once
// Repointing a report's references to report-level (extension) measures at
// the model tables that now define them: the lookups of one migration, the
// in-place rewrite of one JSON tree, and the pass over a whole loaded report
// (report, pages, visuals, bookmarks) that marks and saves what changed.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model {
class Report;
}

namespace ravok_object_model::migration {

/// One migrated measure: the extension entity and measure as written in
/// `reportExtensions.json`, and the model table (in the model's own casing)
/// that now defines it.
struct RelinkTarget {
  std::string entity;
  std::string measure;
  std::string table;
  bool operator==(const RelinkTarget&) const = default;
};

/// The migrated measures in the caller's order; on keys that lower-case
/// alike the later entry wins.
using RelinkTargets = std::vector<RelinkTarget>;

/// Every report-level measure name of each extension entity, taken before
/// any removal, in the caller's order; entities that lower-case alike replace
/// one another, the later one winning.
using ReportMeasuresByEntity = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// The lookups of one migration plus what a rewrite has done with them.
/// Every key is fully Unicode lower-cased (not case folded).
struct RelinkContext {
  /// (entity, measure) to the model table that now defines the measure.
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> targets;
  /// Entities all of whose report measures were migrated.
  std::set<std::string, std::less<>> fully_migrated_entities;
  /// Entities with a migrated measure that are not fully migrated.
  std::set<std::string, std::less<>> partially_migrated_entities;
  /// Entity to the one table receiving every migrated measure of it; absent
  /// when its measures went to two or more tables.
  std::map<std::string, std::string, std::less<>> entity_targets;
  /// "entity.measure" to "table.measure" (the measure in its given casing).
  std::map<std::string, std::string, std::less<>> queryref_map;
  /// Mutations made through this context, over its whole life.
  std::int64_t changes = 0;
  /// Entity names, as written where met, whose entity-only references could
  /// not be repointed without ambiguity and were left as they stand.
  std::set<std::string> unresolved_entities;
};

/// The summary of one relinking pass. A change to `report.json` counts only
/// in `total_changes`.
struct RelinkResult {
  /// The context's `changes` when the pass ended (cumulative).
  std::int64_t total_changes;
  /// Pages whose own document changed or that hold a changed visual.
  std::int64_t pages_changed;
  std::int64_t visuals_changed;
  std::int64_t bookmarks_changed;
  /// The context's unresolved entities when the pass ended.
  std::set<std::string> unresolved_entities{};
  bool operator==(const RelinkResult&) const = default;
};

/// Builds the lookups of one migration. Pure; raises nothing of its own. An
/// entity missing from `report_measures_by_entity`, or with no measures
/// there, is never fully migrated.
RelinkContext build_relink_context(const RelinkTargets& targets,
                                   const ReportMeasuresByEntity& report_measures_by_entity);

/// Rewrites `node` (any JSON value) in place at any depth, keeping member
/// order, and returns how many mutations it made (the growth of
/// `ctx.changes`). Values of other shapes are passed over silently.
std::int64_t rewrite_json(Json& node, RelinkContext& ctx);

/// Named arguments of `relink_report`.
struct RelinkReportOptions {
  /// Handed unchanged to every save; none lets each save apply STRICT.
  std::optional<ValidationModeInput> validation_mode{};
  /// Off writes nothing: the report, pages and visuals stay marked dirty
  /// ("relink") for a later report save, rewritten bookmarks are not kept.
  bool save = true;
};

/// Rewrites exactly the report's `report.json`, every page's `page.json`,
/// every visual's `visual.json` and every bookmark's document; marks the
/// changed report, pages and visuals dirty with "relink" and, with `save`,
/// saves the changed bookmarks first and the report last. Save failures pass
/// out unchanged; a failed bookmark save leaves the report unsaved.
RelinkResult relink_report(Report& report, RelinkContext& ctx, const RelinkReportOptions& options = {});

// ---- the rules applied to each object before its members are walked ----------

/// A measure or column body whose (entity, property) pair was migrated:
/// drops its "extension" tag and points its "Entity" at the table.
void _apply_measure_body(Json& object, RelinkContext& ctx);
/// A "queryRef" whose whole text names a migrated pair.
void _apply_query_ref(Json& object, RelinkContext& ctx);
/// An object tagged "extension" on its own ("From" entries, "SourceRef"s
/// outside a migrated body).
void _apply_extension_entity(Json& object, RelinkContext& ctx);
/// The pre-order walk: the three rules on an object, then its members.
void _rewrite(Json& node, RelinkContext& ctx);

}  // namespace ravok_object_model::migration
