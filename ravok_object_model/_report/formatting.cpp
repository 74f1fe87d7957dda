#include "ravok_object_model/_report/formatting.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/color/color_expression.hpp"
#include "ravok_object_model/core/color/color_replacement.hpp"
#include "ravok_object_model/core/color/theme_colors.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_report {

namespace {

namespace fs = std::filesystem;

/// The two formatting stores of a visual with their scope tags.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> VISUAL_STORES{{
    {"objects", "objects"},
    {"visualContainerObjects", "vcObjects"},
}};

bool given(const std::optional<std::string>& value) { return value && !value->empty(); }

std::optional<std::string> given_or_none(const std::optional<std::string>& value) {
  return given(value) ? value : std::nullopt;
}

std::string page_label(const Page& page) {
  std::string label = page.display_name();
  return label.empty() ? page.name() : label;
}

/// A formatting store worth walking: a non-empty object.
Json* walkable(Json* store) { return store != nullptr && store->is_object() && !store->empty() ? store : nullptr; }

Json* report_objects(Report& report) { return walkable(core::find(report._json(), "objects")); }
Json* page_objects(Page& page) { return walkable(core::find(page._json(), "objects")); }
Json* visual_store(Visual& visual, std::string_view key) {
  Json* body = core::find(visual._data(), "visual");
  return body != nullptr && body->is_object() ? walkable(core::find(*body, key)) : nullptr;
}

/// The theme document, when the report has a theme whose document is an object.
Json* theme_document(Theme* theme) {
  Json* document = theme ? theme->_json() : nullptr;
  return document != nullptr && document->is_object() ? document : nullptr;
}

/// Runs a store edit that reports what it changes: first as a dry run; only
/// when it finds something and this is a real run does it run again for real,
/// after the owner's pre-change state is kept, and mark the owner.
template <class Rows>
Rows edit_store(core::DirtyTracker& owner, std::string_view dirty_field, bool dry_run,
                const std::function<Rows(bool dry)>& run) {
  Rows found = run(true);
  if (found.empty() || dry_run) return found;
  owner._capture_original_state_if_needed();
  Rows done = run(false);
  owner.mark_dirty(dirty_field);
  return done;
}

Json change_row(std::string location, std::string from, std::string to, std::string_view scope) {
  Json row = Json::object();
  row["location"] = std::move(location);
  row["from"] = std::move(from);
  row["to"] = std::move(to);
  row["scope"] = std::string(scope);
  return row;
}

std::optional<core::ColorType> color_type_for(const std::optional<std::string>& word) {
  static const std::vector<std::pair<std::string_view, core::ColorType>> words{
      {"literal", core::ColorType::HEX_LITERAL}, {"hex", core::ColorType::HEX_LITERAL},
      {"theme", core::ColorType::THEME_DATA_COLOR}, {"measure", core::ColorType::MEASURE},
      {"gradient", core::ColorType::FILL_RULE}, {"conditional", core::ColorType::CONDITIONAL},
      {"named", core::ColorType::NAMED_THEME},
  };
  if (!given(word)) return std::nullopt;
  for (const auto& [name, type] : words) {
    if (name == *word) return type;
  }
  return std::nullopt;
}

bool in(const std::optional<std::string>& scope, std::initializer_list<std::string_view> words) {
  const std::optional<std::string> word = given_or_none(scope);
  for (std::string_view candidate : words) {
    if (candidate.empty() ? !word.has_value() : (word && *word == candidate)) return true;
  }
  return false;
}

/// What the two listings share: which containers a scope word selects and in
/// which order they are visited.
struct ListingReach {
  bool include_theme;
  const std::optional<std::string>& scope;
  const std::optional<std::string>& page;
  const std::optional<std::string>& visual;
  /// "visual" selects a visual's "objects" only and "container" its
  /// "visualContainerObjects" only; otherwise both select both.
  bool stores_by_scope;
};

template <class Row>
using StoreRows = std::function<std::vector<Row>(const Json& store, std::string_view tag,
                                                 const std::optional<std::string>& page_label, const Visual* visual)>;

template <class Row>
void append_all(std::vector<Row>& rows, std::vector<Row> more) {
  rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

template <class Row>
std::vector<Row> list_sweep(Report& report, const ListingReach& reach,
                            const std::function<std::vector<Row>(Theme&)>& theme_rows,
                            const StoreRows<Row>& store_rows) {
  const bool report_wide = !given(reach.page) && !given(reach.visual);
  std::vector<Row> rows;
  if (reach.include_theme && in(reach.scope, {"", "theme"}) && report_wide) {
    if (auto theme = report.theme()) append_all(rows, theme_rows(*theme));
  }
  if (in(reach.scope, {"", "report"}) && report_wide) {
    if (Json* objects = report_objects(report)) append_all(rows, store_rows(*objects, "report", std::nullopt, nullptr));
  }
  std::vector<ColorTarget> targets;
  if (in(reach.scope, {"", "report", "page", "visual", "container"})) {
    targets = color_target_pages(report, reach.page, reach.visual);
  }
  if (in(reach.scope, {"", "report", "page"}) && !given(reach.visual)) {
    for (const auto& target : targets) {
      if (Json* objects = page_objects(*target.page)) {
        append_all(rows, store_rows(*objects, "page", page_label(*target.page), nullptr));
      }
    }
  }
  if (!in(reach.scope, {"", "report", "visual", "container"})) return rows;
  for (const auto& target : targets) {
    const std::string label = page_label(*target.page);
    for (const auto& visual : target.visuals) {
      for (const auto& [key, tag] : VISUAL_STORES) {
        if (reach.stores_by_scope && in(reach.scope, {"visual"}) && tag != "objects") continue;
        if (reach.stores_by_scope && in(reach.scope, {"container"}) && tag != "vcObjects") continue;
        if (Json* store = visual_store(*visual, key)) append_all(rows, store_rows(*store, tag, label, visual.get()));
      }
    }
  }
  return rows;
}

}  // namespace

// ---- targets --------------------------------------------------------------------------------

std::vector<ColorTarget> color_target_pages(Report& report, const std::optional<std::string>& page,
                                            const std::optional<std::string>& visual) {
  for (const auto& [label, value] : {std::pair{"page", &page}, std::pair{"visual", &visual}}) {
    if (given(*value) && value->value().find_first_of("*?") != std::string::npos) {
      throw core::ValueError(std::string("Wildcard ") + label +
                             " paths are not supported here; target a specific page/visual, omit the suffix for "
                             "report-wide, or use 'ravok set' for glob edits");
    }
  }
  std::vector<std::shared_ptr<Page>> pages;
  if (given(page)) {
    pages.push_back(report.get_page(*page));
  } else {
    pages = report.pages();
  }
  std::vector<ColorTarget> targets;
  if (!given(visual)) {
    for (const auto& selected : pages) targets.push_back({selected, selected->visuals()});
    return targets;
  }
  for (const auto& selected : pages) {
    try {
      targets.push_back({selected, {selected->get_visual(*visual)}});
    } catch (const VisualNotFoundError&) {
    }
  }
  if (!targets.empty()) return targets;
  std::vector<std::string> labels;
  std::vector<std::string> available;
  for (const auto& selected : pages) {
    labels.push_back(page_label(*selected));
    for (const auto& candidate : selected->visuals()) available.push_back(candidate->name());
  }
  throw VisualNotFoundError(*visual, given(page) ? *page : core::join(labels, ", "), std::move(available));
}

// ---- colours --------------------------------------------------------------------------------

std::vector<core::ColorLocation> list_colors(Report& report, const ListColorsOptions& options) {
  auto rows = list_sweep<core::ColorLocation>(
      report, {options.include_theme, options.scope, options.page, options.visual, /*stores_by_scope=*/true},
      [](Theme& theme) { return core::extract_colors_from_theme(&theme); },
      [](const Json& store, std::string_view tag, const std::optional<std::string>& label, const Visual* visual) {
        core::ColorOwner owner{label, std::nullopt, std::nullopt};
        if (visual != nullptr) owner = {label, visual->name(), visual->visual_type()};
        return core::extract_colors_from_objects(store, std::string(tag), owner);
      });
  if (const auto type = color_type_for(options.color_type)) {
    std::erase_if(rows, [&](const core::ColorLocation& row) { return row.expression.type != *type; });
  }
  if (given(options.hex_filter)) {
    const std::string wanted = core::to_upper(*options.hex_filter);
    std::erase_if(rows, [&](const core::ColorLocation& row) {
      return !row.expression.hex || row.expression.hex->empty() || core::to_upper(*row.expression.hex) != wanted;
    });
  }
  return rows;
}

std::vector<models::ExtensionMeasureInfo> report_extension_measures(Report& report) {
  Json document;
  if (report._extensions()) {
    document = *report._extensions();
  } else {
    const fs::path path = report.report_dir() / "definition" / "reportExtensions.json";
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    document = core::read_json_file(path);
  }
  std::vector<models::ExtensionMeasureInfo> measures;
  const Json* entities = document.is_object() ? core::find(document, "entities") : nullptr;
  if (entities == nullptr || !entities->is_array()) return measures;
  for (const Json& entity : *entities) {
    if (!entity.is_object()) continue;
    const Json* table = core::find(entity, "name");
    const Json* listed = core::find(entity, "measures");
    if (listed == nullptr || !listed->is_array()) continue;
    const std::string table_name = table != nullptr && table->is_string() ? table->get<std::string>() : "";
    for (const Json& measure : *listed) {
      if (measure.is_object()) measures.push_back(models::ExtensionMeasureInfo::from_json(table_name, measure));
    }
  }
  return measures;
}

std::vector<core::DaxColorRef> list_dax_colors(Report& report) {
  return core::extract_dax_color_refs(report_extension_measures(report), /*is_extension=*/true);
}

std::vector<Json> replace_color(Report& report, std::string_view old_color, std::string_view new_color,
                                const ReplaceOptions& options) {
  const std::string old_hex = core::normalize_replace_color(old_color);
  const std::string new_hex = core::normalize_replace_color(new_color);
  std::vector<Json> rows;
  if (old_hex == new_hex) return rows;
  const bool report_wide = !given(options.page) && !given(options.visual);
  using Found = std::vector<core::ColorLocation>;
  const auto record = [&](const Found& matched, const std::string& prefix, std::string_view tag) {
    for (const core::ColorLocation& location : matched) {
      const std::string from =
          location.expression.hex && !location.expression.hex->empty() ? *location.expression.hex : old_hex;
      rows.push_back(change_row(prefix + location.property_path, from, new_hex, tag));
    }
  };
  const auto replace_in = [&](Json& store, const std::string& scope, const core::ColorOwner& owner) {
    return [&store, &old_hex, &new_hex, scope, owner](bool dry) {
      return core::replace_hex_in_objects(store, old_hex, new_hex, scope, {.owner = owner, .dry_run = dry});
    };
  };

  if (in(options.scope, {"", "report"})) {
    if (report_wide) {
      if (Json* objects = report_objects(report)) {
        record(edit_store<Found>(report, "objects", options.dry_run, replace_in(*objects, "report", {})), "report / ",
               "report");
      }
    }
    for (const ColorTarget& target : color_target_pages(report, options.page, options.visual)) {
      const std::string label = page_label(*target.page);
      if (!given(options.visual)) {
        if (Json* objects = page_objects(*target.page)) {
          record(edit_store<Found>(*target.page, "objects", options.dry_run,
                                   replace_in(*objects, "page", {.page_name = label})),
                 label + " / ", "page");
        }
      }
      for (const auto& visual : target.visuals) {
        for (const auto& [key, tag] : VISUAL_STORES) {
          Json* store = visual_store(*visual, key);
          if (store == nullptr) continue;
          const core::ColorOwner owner{label, visual->name(), visual->visual_type()};
          record(edit_store<Found>(*visual, key, options.dry_run, replace_in(*store, std::string(tag), owner)),
                 label + " / " + visual->name() + " / ", tag);
        }
      }
    }
  }

  if (in(options.scope, {"", "theme"}) && report_wide) {
    const auto theme = report.theme();
    if (Json* document = theme_document(theme.get())) {
      const Found matched = core::replace_hex_in_theme(*document, old_hex, new_hex, /*dry_run=*/true);
      for (const core::ColorLocation& location : matched) {
        const std::string from =
            location.expression.hex && !location.expression.hex->empty() ? *location.expression.hex : old_hex;
        rows.push_back(change_row("theme " + location.property_path, from, new_hex, "theme"));
      }
      if (!matched.empty() && !options.dry_run) {
        theme->mark_dirty("colors");
        core::replace_hex_in_theme(*document, old_hex, new_hex);
      }
    }
  }
  return rows;
}

// ---- fonts ----------------------------------------------------------------------------------

std::vector<core::FontLocation> list_fonts(Report& report, const ListFontsOptions& options) {
  return list_sweep<core::FontLocation>(
      report, {options.include_theme, options.scope, options.page, options.visual, /*stores_by_scope=*/false},
      [](Theme& theme) {
        Json* document = theme_document(&theme);
        return document != nullptr ? core::extract_theme_fonts(*document) : std::vector<core::FontLocation>{};
      },
      [](const Json& store, std::string_view tag, const std::optional<std::string>& label, const Visual* visual) {
        if (visual == nullptr) return core::extract_fonts_from_objects(store, tag, label, std::nullopt, std::nullopt);
        return core::extract_fonts_from_objects(store, tag, label, visual->name(), visual->visual_type());
      });
}

std::vector<Json> replace_font(Report& report, std::string_view old_family, std::string_view new_family,
                               const ReplaceOptions& options) {
  std::vector<Json> rows;
  if (core::casefold(old_family) == core::casefold(new_family)) return rows;
  const bool report_wide = !given(options.page) && !given(options.visual);
  const bool with_theme = in(options.scope, {"", "theme"}) && report_wide;
  const bool with_report = in(options.scope, {"", "report"}) && report_wide;
  const bool with_pages = in(options.scope, {"", "report", "page"}) && !given(options.visual);
  const bool with_visuals = in(options.scope, {"", "report", "visual", "container"});

  using Found = std::vector<core::FontLocation>;
  const std::string to(new_family);
  const auto record = [&](const Found& matched, const std::string& prefix, std::string_view tag) {
    for (const core::FontLocation& leaf : matched) rows.push_back(change_row(prefix + leaf.property_path, leaf.value, to, tag));
  };
  const auto replace_in = [&](Json& store, core::ObjectFontReplaceOptions base) {
    return [&store, old_family, new_family, base](bool dry) {
      core::ObjectFontReplaceOptions run = base;
      run.dry_run = dry;
      return core::replace_font_family_in_objects(store, old_family, new_family, run);
    };
  };

  if (with_report) {
    if (Json* objects = report_objects(report)) {
      record(edit_store<Found>(report, "objects", options.dry_run, replace_in(*objects, {.scope = "report"})),
             "report / ", "report");
    }
  }
  if (with_pages || with_visuals) {
    for (const ColorTarget& target : color_target_pages(report, options.page, options.visual)) {
      const std::string label = page_label(*target.page);
      if (with_pages) {
        if (Json* objects = page_objects(*target.page)) {
          record(edit_store<Found>(*target.page, "objects", options.dry_run,
                                   replace_in(*objects, {.scope = "page", .page_name = label})),
                 label + " / ", "page");
        }
      }
      if (!with_visuals) continue;
      for (const auto& visual : target.visuals) {
        for (const auto& [key, tag] : VISUAL_STORES) {
          Json* store = visual_store(*visual, key);
          if (store == nullptr) continue;
          core::ObjectFontReplaceOptions base{.scope = std::string(tag),
                                              .page_name = label,
                                              .visual_name = visual->name(),
                                              .visual_type = visual->visual_type()};
          record(edit_store<Found>(*visual, key, options.dry_run, replace_in(*store, base)),
                 label + " / " + visual->name() + " / ", tag);
        }
      }
    }
  }
  if (with_theme) {
    const auto theme = report.theme();
    if (Json* document = theme_document(theme.get())) {
      const Found matched = core::replace_font_family_in_theme(*document, old_family, new_family, {.dry_run = true});
      for (const core::FontLocation& leaf : matched) {
        rows.push_back(change_row("theme " + leaf.property_path, leaf.value, to, "theme"));
      }
      if (!matched.empty() && !options.dry_run) {
        std::set<std::string> touched;
        for (const core::FontLocation& leaf : matched) {
          std::string key = leaf.property_path.substr(0, leaf.property_path.find('.'));
          touched.insert(key.substr(0, key.find('[')));
        }
        for (const std::string& key : touched) theme->mark_dirty(key);
        core::replace_font_family_in_theme(*document, old_family, new_family);
      }
    }
  }
  return rows;
}

// ---- clearing overrides -----------------------------------------------------------------------

std::vector<Json> clear_overrides(Report& report, const std::vector<std::string>& categories,
                                  const ClearOverridesOptions& options) {
  return clear_format_keys(report, core::predicate_for_categories(categories), options);
}

std::vector<Json> clear_format_keys(Report& report, const core::KeyMatcher& matches,
                                    const ClearOverridesOptions& options) {
  std::vector<Json> rows;
  using Found = std::vector<Json>;
  const auto collect = [&rows](Found found) {
    rows.insert(rows.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  };
  const auto clear_in = [&matches](Json& store, std::string scope, core::ClearKeysOptions base) {
    return [&store, &matches, scope = std::move(scope), base](bool dry) {
      core::ClearKeysOptions run = base;
      run.dry_run = dry;
      return core::clear_keys_in_objects(store, matches, scope, run);
    };
  };
  if (!given(options.page) && !given(options.visual)) {
    if (Json* objects = report_objects(report)) {
      collect(edit_store<Found>(report, "objects", options.dry_run, clear_in(*objects, "report", {})));
    }
  }
  for (const ColorTarget& target : color_target_pages(report, options.page, options.visual)) {
    const std::string label = page_label(*target.page);
    if (!given(options.visual)) {
      if (Json* objects = page_objects(*target.page)) {
        collect(edit_store<Found>(*target.page, "objects", options.dry_run,
                                  clear_in(*objects, "page", {.page_name = label})));
      }
    }
    for (const auto& visual : target.visuals) {
      for (const auto& [key, tag] : VISUAL_STORES) {
        if (Json* store = visual_store(*visual, key)) {
          collect(edit_store<Found>(*visual, key, options.dry_run,
                                    clear_in(*store, std::string(tag), {.page_name = label, .visual_name = visual->name()})));
        }
      }
    }
  }
  return rows;
}

}  // namespace ravok_object_model::_report
