// Every operation of the visual entity is a member of `Visual`, checked at
// compile time; every attribute-table row reads, and the settable ones write
// through the same setters as the members.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

namespace core = ravok_object_model::core;
using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using JsonPredicate = std::function<bool(const Json&)>;

// ---- the member map ------------------------------------------------------------------------------

template <class V>
concept EntityCore = requires(V& v, const V& cv) {
  V::create("n", "card");
  cv.path();
  v.cf();
  v.conditional_formatting();
  cv.iter_conditional_formats();
  v.get_component("title");
  v.position();
  v._update_position({});
  v.invalidate_all_caches();
};

template <class V>
concept Placement = requires(V& v, const V& cv, const Json& j, const std::shared_ptr<V>& other) {
  v.x(); v.set_x(j); v.y(); v.set_y(j); v.width(); v.set_width(j); v.height(); v.set_height(j);
  v.z(); v.set_z(j); v.tab_order(); v.set_tab_order(j);
  cv.has_mobile_layout();
  cv.mobile_x(); v.set_mobile_x(j); cv.mobile_y(); v.set_mobile_y(j);
  cv.mobile_width(); v.set_mobile_width(j); cv.mobile_height(); v.set_mobile_height(j);
  cv.mobile_z(); v.set_mobile_z(j); cv.mobile_tab_order(); v.set_mobile_tab_order(j);
  v.set_mobile_position({}); v.remove_mobile_layout();
  v.snap_to_grid(); v.align_with(other, "left");
  v.bring_to_front(); v.send_to_back();
  cv.is_hidden(); v.set_is_hidden(true);
};

template <class V>
concept Metadata = requires(V& v, const V& cv, const Json& j, const std::shared_ptr<ravok_object_model::Filter>& f) {
  v.add_annotation("n", "v"); v.remove_annotation("n");
  v.add_bpa_ignore("r"); v.remove_bpa_ignore("r"); cv.list_bpa_ignores();
  cv.visual_group(); v.set_visual_group(std::nullopt); cv.is_group();
  cv.group_name(); v.set_group_name(j); cv.group_mode(); v.set_group_mode(j); v.make_group(j);
  cv.parent_group_name(); v.set_parent_group_name(std::nullopt);
  cv.how_created(); v.set_how_created(std::nullopt);
  v.filters(); cv.filter_config(); cv.filter_config_path();
  v.add_filter(f); v.remove_filter("f"); v.clear_filters();
};

template <class V>
concept Bindings = requires(V& v, const V& cv) {
  cv.list_bindings(); cv.list_available_field_names(); cv.get_bound_fields(); cv.get_fields();
  v.clear_bindings(); v.clear_binding_role("Values");
  v.bind_field(std::string("T.C"), "Values"); v.unbind_field("Values", "T.C");
  v.can_bind(std::string("T.C")); v.get_valid_roles_for(std::string("T.C")); v.get_required_roles();
  cv.list_sorts(); v.clear_sorting(); v.set_sort("T.C");
  cv._get_report(); cv._get_report_path(); cv._get_semantic_model(); cv._is_extension_measure("T", "M");
  cv._canonical_query_state_role("Values"); cv._validate_query_state_role_for_mutation("Values");
  v._resolve_query_state_role("Values");
};

template <class V>
concept FieldSettings = requires(V& v, const V& cv) {
  v.set_show_all("Values", true); v.get_show_all("Values");
  v.set_field_hidden("Values", "T.C", true); v.set_field_display_name("Values", "T.C", std::nullopt);
  v.set_field_display_name_all("T.C", "C"); v.clear_field_display_names(); cv.get_field_renamings();
  v.replace_fields("T", "C", "U", "D"); v.replace_table("T", "U");
  v.add_visual_calculation("Values", "n", "1"); cv.list_visual_calculations();
  v.update_visual_calculation("n", "2"); v.rename_visual_calculation("n", "m");
  v.remove_visual_calculation("m"); v.clear_visual_calculations();
};

template <class V>
concept SelectorsAndFormats = requires(V& v, const V& cv, const Field& field, const Json& j) {
  V::dataview_wildcard_selector(); V::metadata_selector("T.C"); V::id_selector(j);
  V::range_binding_selector("T.C"); V::scope_id_selector("T", "C", "x");
  v.add_conditional_format("dataPoint", "fill", "T", "M");
  v.set_conditional_format(field); v.set_gradient_format(field); v.set_rules_format({});
  cv.validate_conditional_format_target("dataPoint", std::nullopt, "fill");
  cv._resolve_cf_metadata("dataPoint", std::nullopt, std::nullopt); cv._warn_if_not_cf_capable("dataPoint", "fill");
};

template <class V>
concept FormattingStores = requires(V& v, const V& cv, const Json& j, const JsonPredicate& pred) {
  v._get_effective_bool("title", "show", false); v._get_effective_number("title", "fontSize", j);
  v._get_effective_string("title", "text", j); v._get_effective_color("title", "fontColor");
  v._get_visual_property("title", "show"); v._get_theme_property("title", "show");
  cv.get_property_source("title", "show"); V::_parse_theme_value(j);
  V::is_color_property("fill"); cv.is_color_property_for_object("dataPoint", "fill");
  cv._owner_of_property("title", "show"); v._resolve_objects_location("title", "show");
  v._set_property("title", "show", j); v._set_object_property("dataPoint", "fill", j);
  v._get_state_property("title", "show", "default"); v._set_state_property("title", "show", j, "default");
  v.add_object_entry("dataPoint", j); cv.get_object_entries("dataPoint"); v.remove_object_entries("dataPoint");
  v.remove_entries_by_predicate("dataPoint", pred); cv.get_max_selector_id("dataPoint");
  v.remove_cf_entries("dataPoint"); v.remove_all_cf(); cv.resolve_query_ref("T.C");
};

template <class V>
concept ConstructionAndActions = requires(V& v, const V& cv, const V& source, const Json& j) {
  V::new_("card"); cv.clone();
  v.copy_formatting_from(source); v.apply_style_preset("minimal");
  v.set_action(ravok_object_model::ActionTypeValue(ravok_object_model::ActionType::BACK));
  v.set_action_navigate_to_page("p"); v.set_action_apply_bookmark("b"); v.set_action_drillthrough("p");
  v.set_action_web_url("https://x"); v.set_action_back(); v.set_action_qna();
  v.set_action_apply_all_slicers(); v.set_action_clear_all_slicers();
  v.clear_action(); cv.action_type(); cv.action_target(); cv.action_tooltip(); cv.has_action();
  cv.get_action_details();
  v.set_image_source("imageUrl"); v.set_script("R", "plot()"); v.set_general_properties({});
  v.set_deneb_spec("vega", "{}");
};

template <class V>
concept FilesPathsAndSnapshots = requires(V& v, const V& cv, const Json& j, const core::FormattingValue& value) {
  V::load(std::filesystem::path("visual.json")); v.save();
  v.get_property("title.show"); cv.is_property_overridden("title.show"); cv.get_stored_property("title.show");
  cv.property_would_change("title.show", value); cv.property_target("title.show");
  v.set_property("title.show", value);
  v.update(core::AttributeValues{}); v.merge(j);
  cv.list_components(); v.list_properties(); cv.list_colors(); v.replace_color("title.fontColor");
  v._create_snapshot_data(); v._restore_from_snapshot(j); V::_from_snapshot(j);
  v._capture_original_state(); v._compute_value_diffs(); v.get_changes(); v.to_dict();
  v.unsafe([](Json&) {});
};

static_assert(EntityCore<Visual>);
static_assert(Placement<Visual>);
static_assert(Metadata<Visual>);
static_assert(Bindings<Visual>);
static_assert(FieldSettings<Visual>);
static_assert(SelectorsAndFormats<Visual>);
static_assert(FormattingStores<Visual>);
static_assert(ConstructionAndActions<Visual>);
static_assert(FilesPathsAndSnapshots<Visual>);

// ---- the attribute table -------------------------------------------------------------------------

struct Row {
  std::string name;
  /// What a write stores; none for a read-only row.
  std::optional<Json> written;
  /// What the row reads after the write (the write itself when none).
  std::optional<Json> read_back = std::nullopt;
};

TEST(VisualAttributeTable, EveryRowReadsAndTheSettableOnesWrite) {
  core::ScopedWarningCapture warnings;
  auto visual = Visual::create("v1", "card");
  visual->_data()["position"] = Json::parse(R"({"x":10,"y":20,"z":0,"width":100,"height":50,"tabOrder":0})");
  ravok_test::visuals::Tree tree(visual);
  const std::vector<Row> rows = {
      {"name", std::nullopt},
      {"visual_type", std::nullopt},
      {"path", std::nullopt},
      {"x", Json(30)},
      {"y", Json(40)},
      {"width", Json(200)},
      {"height", Json(120)},
      {"z", Json(5)},
      {"tab_order", Json(3)},
      {"is_hidden", Json(true)},
      {"has_mobile_layout", std::nullopt},
      {"mobile_x", Json(1)},
      {"mobile_y", Json(2)},
      {"mobile_width", Json(300)},
      {"mobile_height", Json(150)},
      {"mobile_z", Json(4)},
      {"mobile_tab_order", Json(6)},
      {"visual_group", Json::parse(R"({"displayName":"G","groupMode":"ScaleMode"})")},
      {"is_group", std::nullopt},
      {"group_name", Json("Renamed")},
      {"group_mode", Json("ScrollMode")},
      {"parent_group_name", Json("outer")},
      {"how_created", Json("Copilot")},
  };
  std::vector<std::string> names;
  for (const auto& def : visual->attribute_table()) names.push_back(std::string(def.name));
  std::vector<std::string> listed;
  for (const auto& row : rows) listed.push_back(row.name);
  EXPECT_EQ(names, listed);

  tree.report->track([&] {
    for (const auto& row : rows) {
      auto read = visual->get_attribute(row.name);
      ASSERT_TRUE(read.has_value()) << row.name;
      EXPECT_EQ(visual->has_settable_attribute(row.name), row.written.has_value()) << row.name;
      if (!row.written) continue;
      visual->set_attribute(row.name, *row.written);
      EXPECT_EQ(std::get<Json>(*visual->get_attribute(row.name)), row.read_back.value_or(*row.written)) << row.name;
    }
  });
  EXPECT_EQ(visual->x(), Json(30));
  EXPECT_EQ(visual->mobile_tab_order(), Json(6));
  EXPECT_TRUE(visual->is_hidden());
  EXPECT_EQ(visual->group_name(), Json("Renamed"));
  EXPECT_EQ(visual->how_created(), Json("Copilot"));
  EXPECT_EQ(std::get<Json>(*visual->get_attribute("is_group")), Json(true));
  EXPECT_EQ(std::get<Json>(*visual->get_attribute("has_mobile_layout")), Json(true));
}

TEST(VisualAttributeTable, BulkUpdateAndNullsReachTheSetters) {
  core::ScopedWarningCapture warnings;
  auto visual = Visual::create("v1", "card");
  visual->_data()["position"] = Json::parse(R"({"x":10,"y":20,"z":0,"width":100,"height":50})");
  visual->set_parent_group_name(Json("outer"));
  visual->update({{"x", Json(15)}, {"is_hidden", Json(true)}, {"parent_group_name", Json(nullptr)}});
  EXPECT_EQ(visual->x(), Json(15));
  EXPECT_TRUE(visual->is_hidden());
  EXPECT_FALSE(visual->parent_group_name().has_value());
  EXPECT_FALSE(visual->_data().contains("parentGroupName"));
}

}  // namespace
