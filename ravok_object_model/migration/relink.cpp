#include "ravok_object_model/migration/relink.hpp"

#include <memory>

#include "ravok_object_model/_report/bookmarks.hpp"
#include "ravok_object_model/bookmark.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::migration {

namespace {

constexpr std::string_view kRelinkField = "relink";
constexpr std::string_view kExtensionSchema = "extension";

std::string lower(std::string_view text) { return core::to_lower(text); }

// The member `key` of `object` when it is a string; never inserts.
const std::string* string_member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

Json* object_member(Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

bool tagged_extension(const Json& object) {
  const std::string* schema = string_member(object, "Schema");
  return schema && *schema == kExtensionSchema;
}

// Changes the existing "Entity" in place, so the member keeps its position.
void set_entity(Json& object, const std::string& table, RelinkContext& ctx) {
  object.find("Entity")->get_ref<std::string&>() = table;
  ++ctx.changes;
}

void strip_tag(Json& object, RelinkContext& ctx) {
  object.erase("Schema");
  ++ctx.changes;
}

}  // namespace

RelinkContext build_relink_context(const RelinkTargets& targets,
                                   const ReportMeasuresByEntity& report_measures_by_entity) {
  std::map<std::string, std::set<std::string>, std::less<>> migrated_names;
  std::map<std::string, std::set<std::string>, std::less<>> target_tables;
  for (const RelinkTarget& target : targets) {
    const std::string entity = lower(target.entity);
    migrated_names[entity].insert(lower(target.measure));
    target_tables[entity].insert(target.table);
  }
  std::map<std::string, std::set<std::string>, std::less<>> totals;
  for (const auto& [entity, measures] : report_measures_by_entity) {
    std::set<std::string> total;
    for (const std::string& measure : measures) total.insert(lower(measure));
    totals[lower(entity)] = std::move(total);
  }

  RelinkContext ctx;
  for (const auto& [entity, migrated] : migrated_names) {
    const auto total = totals.find(entity);
    bool fully = total != totals.end() && !total->second.empty();
    if (fully) {
      for (const std::string& measure : total->second) {
        if (!migrated.contains(measure)) {
          fully = false;
          break;
        }
      }
    }
    (fully ? ctx.fully_migrated_entities : ctx.partially_migrated_entities).insert(entity);
    if (const auto& tables = target_tables.at(entity); tables.size() == 1) ctx.entity_targets[entity] = *tables.begin();
  }
  for (const RelinkTarget& target : targets) {
    ctx.targets[{lower(target.entity), lower(target.measure)}] = target.table;
    ctx.queryref_map[lower(target.entity + "." + target.measure)] = target.table + "." + target.measure;
  }
  return ctx;
}

void _apply_measure_body(Json& object, RelinkContext& ctx) {
  if (!object.is_object()) return;
  Json* expression = object_member(object, "Expression");
  const std::string* property = string_member(object, "Property");
  if (!expression || !property) return;
  Json* source_ref = object_member(*expression, "SourceRef");
  if (!source_ref) return;
  // A "SourceRef" naming its entity through an alias ("Source") is not ours to judge here.
  const std::string* entity = string_member(*source_ref, "Entity");
  if (!entity) return;
  const auto target = ctx.targets.find(std::pair{lower(*entity), lower(*property)});
  if (target == ctx.targets.end()) return;
  if (tagged_extension(*source_ref)) strip_tag(*source_ref, ctx);
  if (target->second != *string_member(*source_ref, "Entity")) set_entity(*source_ref, target->second, ctx);
}

void _apply_query_ref(Json& object, RelinkContext& ctx) {
  if (!object.is_object()) return;
  const auto it = object.find("queryRef");
  if (it == object.end() || !it->is_string()) return;
  std::string& query_ref = it->get_ref<std::string&>();
  const auto replacement = ctx.queryref_map.find(lower(query_ref));
  if (replacement == ctx.queryref_map.end() || replacement->second == query_ref) return;
  query_ref = replacement->second;
  ++ctx.changes;
}

void _apply_extension_entity(Json& object, RelinkContext& ctx) {
  if (!object.is_object() || !tagged_extension(object)) return;
  const std::string* entity = string_member(object, "Entity");
  if (!entity) return;
  const std::string key = lower(*entity);
  const bool fully = ctx.fully_migrated_entities.contains(key);
  const auto table = ctx.entity_targets.find(key);
  if (fully && table != ctx.entity_targets.end()) {
    strip_tag(object, ctx);
    if (table->second != *string_member(object, "Entity")) set_entity(object, table->second, ctx);
    return;
  }
  if (fully || ctx.partially_migrated_entities.contains(key)) ctx.unresolved_entities.insert(*entity);
}

void _rewrite(Json& node, RelinkContext& ctx) {
  if (node.is_object()) {
    _apply_measure_body(node, ctx);
    _apply_query_ref(node, ctx);
    _apply_extension_entity(node, ctx);
    for (auto& member : node.items()) _rewrite(member.value(), ctx);
  } else if (node.is_array()) {
    for (Json& element : node) _rewrite(element, ctx);
  }
}

std::int64_t rewrite_json(Json& node, RelinkContext& ctx) {
  const std::int64_t before = ctx.changes;
  _rewrite(node, ctx);
  return ctx.changes - before;
}

RelinkResult relink_report(Report& report, RelinkContext& ctx, const RelinkReportOptions& options) {
  RelinkResult result{.total_changes = 0, .pages_changed = 0, .visuals_changed = 0, .bookmarks_changed = 0};
  if (rewrite_json(report._json(), ctx) > 0) report.mark_dirty(kRelinkField);

  // Copies of the lists: marking and loading must not pull a list from under the loop.
  const std::vector<std::shared_ptr<Page>> pages = report.pages();
  for (const auto& page : pages) {
    const std::int64_t page_delta = rewrite_json(page->_json(), ctx);
    std::int64_t changed_visuals = 0;
    const std::vector<std::shared_ptr<Visual>> visuals = page->visuals();
    for (const auto& visual : visuals) {
      if (rewrite_json(visual->_data(), ctx) > 0) {
        visual->mark_dirty(kRelinkField);
        ++result.visuals_changed;
        ++changed_visuals;
      }
    }
    if (page_delta > 0 || changed_visuals > 0) {
      page->mark_dirty(kRelinkField);
      ++result.pages_changed;
    }
  }

  std::vector<std::shared_ptr<Bookmark>> changed_bookmarks;
  for (const auto& bookmark : _report::bookmarks(report)) {
    if (rewrite_json(bookmark->_json(), ctx) > 0) {
      ++result.bookmarks_changed;
      changed_bookmarks.push_back(bookmark);
    }
  }

  if (options.save) {
    // Bookmarks first: a failure among them leaves the report files untouched.
    for (const auto& bookmark : changed_bookmarks) bookmark->save({.validation_mode = options.validation_mode});
    report.save({.validation_mode = options.validation_mode});
  }
  result.total_changes = ctx.changes;
  result.unresolved_entities = ctx.unresolved_entities;
  return result;
}

}  // namespace ravok_object_model::migration
