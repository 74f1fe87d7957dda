#pragma once
// The report theme entity: one theme document and the file it belongs to,
// tracked for changes like a page or a visual. The document is shared (not
// copied) with the visual-style layers handed out over it, so a layer's write
// is a write of the theme.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/color/theme_palette.hpp"
#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/models.hpp"
#include "ravok_object_model/theme_visual_formatting.hpp"
#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model {

/// The container and dirty field of every colour change.
inline constexpr std::string_view THEME_COLORS_CONTAINER = "colors";

using models::ThemeColors;

/// The font families Power BI Desktop has built in; the order decides which
/// family `validate_font` proposes.
const std::vector<std::string>& supported_fonts();
/// Lower-case short names and the supported family each stands for.
const std::vector<std::pair<std::string, std::string>>& font_aliases();

/// Whether `font_name` is supported, and the family to write or propose
/// instead. An unsupported family always carries a proposal.
std::pair<bool, std::optional<std::string>> validate_font(std::string_view font_name);

/// The refusal of every theme background image.
extern const std::string THEME_BACKGROUND_UNSUPPORTED_MESSAGE;

/// The text classes visited by `set_default_font`, in order.
const std::vector<std::string>& standard_text_classes();

/// Named fields of `set_text_class`; none leaves a field unchanged.
struct TextClassUpdate {
  std::optional<Json> font_size{};
  std::optional<std::string> font_face{};
  std::optional<std::string> color{};
  std::optional<std::string> font_weight{};
  bool validate_fonts = true;
};

/// One unsupported family of a theme: where it stands, the family, the
/// proposal.
struct InvalidFont {
  std::string location;
  std::string font_name;
  std::optional<std::string> suggestion;
  bool operator==(const InvalidFont&) const = default;
};

/// What a theme needs of the report that owns it: the report folder its save
/// must stay inside. The report entity and the visuals' report context
/// extend it.
class ReportFolderContext {
public:
  virtual ~ReportFolderContext();
  /// The ".Report" folder, when the report has one.
  virtual std::optional<std::filesystem::path> _report_folder() = 0;
};

/// Named parameters of `Theme::save`.
struct ThemeSaveOptions {
  /// None means STRICT.
  std::optional<ValidationModeInput> validation_mode{};
  /// Deprecated: when given it wins over `validation_mode` and warns.
  std::optional<bool> validate{};
  /// Lets validation download a declared schema version missing locally.
  bool allow_download = false;
};

class Theme final : public core::DirtyTracker, public core::ThemePaletteView {
  struct Key {};

public:
  Theme(Key, std::shared_ptr<Json> theme_json, std::filesystem::path theme_path,
        std::weak_ptr<core::DirtyTracker> parent);
  /// A theme over `theme_json` itself (never copied); nothing is read or
  /// checked.
  static std::shared_ptr<Theme> from_document(std::shared_ptr<Json> theme_json, std::filesystem::path theme_path,
                                              std::weak_ptr<core::DirtyTracker> parent = {});
  /// A new theme in the per-user runtime folder, "<name>_theme.json"; nothing
  /// is written. ValueError when the name makes no safe file name.
  static std::shared_ptr<Theme> create(const std::string& name,
                                       const std::optional<std::vector<std::string>>& data_colors = std::nullopt,
                                       const std::optional<std::string>& background = std::nullopt,
                                       const std::optional<std::string>& foreground = std::nullopt);

  std::string class_name() const override { return "Theme"; }
  core::ObjectType kind() const override { return core::ObjectType::Theme; }
  std::span<const core::AttributeDef> attribute_table() const override;

  const std::shared_ptr<Json>& document() const noexcept { return json_; }
  const std::filesystem::path& path() const noexcept { return path_; }

  // ---- name and text forms ------------------------------------------------

  /// The "name" member as text; empty when absent, the JSON text of a
  /// non-text value.
  std::string name() const override;
  void set_name(const std::string& value);
  /// "Theme('<name>')".
  std::string repr() const;
  /// The name alone.
  std::string str() const { return name(); }

  // ---- tracking hooks -------------------------------------------------------

  void mark_dirty(std::optional<std::string_view> field = std::nullopt) override;
  Json* _json_document() override { return json_.get(); }
  /// Applies one undo or redo value: "colors" to the colours, anything else
  /// is a visual type and "<container>.<property>[@<state>]".
  void _set_property(std::string_view container, std::string_view property_name, const Json& value);
  bool _history_set_property(std::string_view container, std::string_view property_name,
                             const Json& value) override;
  Json _create_snapshot_data(bool include_children = true) override;
  /// Assigns the copy into the one shared document, so layers and
  /// components handed out before keep editing the live document.
  void _restore_from_snapshot(const Json& snap) override;
  std::optional<Json> _capture_original_state() override;
  Json _compute_value_diffs() override;
  const std::optional<Json>& original_state() const noexcept { return _original_state(); }

  /// A clean, unattached copy sharing nothing, beside the current file and
  /// named after the copy's name. KeyError without a name, ValueError for a
  /// name that makes no safe file name.
  std::shared_ptr<Theme> clone(const std::optional<std::string>& new_name = std::nullopt) const;

  // ---- colours --------------------------------------------------------------

  /// The cached colour record, built from the document on first use.
  const ThemeColors& colors();
  /// A colour by field name or JSON key (null when unset); an unknown name
  /// reads the document member of that name.
  Json color(std::string_view field);
  void set_color(std::string_view field, const Json& value);
  /// The palette; an empty list when the theme has none.
  Json data_colors_json();
  void _update_colors(const std::vector<std::pair<std::string, Json>>& updates);
  void _invalidate_colors_cache() noexcept { colors_model_.reset(); }
  static std::string _resolve_color_field_name(std::string_view name);
  static std::string _resolve_color_alias(std::string_view name);
  /// All 35 declared colours by JSON key in table order, null when unset.
  Json get_all_colors();
  /// The set colours only.
  Json get_colors();
  /// The schema-driven view of the colour members.
  std::shared_ptr<core::DirectSchemaDrivenComponent> color_schema();

  // ---- visual styles ---------------------------------------------------------

  /// A copy of "visualStyles"; an empty object when absent.
  Json visual_styles() const;
  /// The layer of every visual type, made once.
  std::shared_ptr<ThemeVisualFormatting> wildcard();
  /// The layer of "*", "page" or a known visual type, made once per name.
  /// AttributeError for any other name.
  std::shared_ptr<ThemeVisualFormatting> layer(std::string_view name);
  /// The cards of a layer that hold lists; a list-form layer folded, a later
  /// element winning.
  static Json _normalize_visual_style_layer(const Json& layer);
  /// The type's normalised layer, or the card's entry list when a
  /// component is given.
  Json get_visual_formatting(std::string_view visual_type, std::string_view component = "") const;
  /// (wildcard layer, visual-type layer), both normalised copies.
  std::pair<Json, Json> get_formatting_layers(std::string_view visual_type) const;
  /// One entry per card, the visual type's first entry winning over the
  /// wildcard's; remapping works on copies only.
  Json get_effective_formatting(std::string_view visual_type, bool remap_keys = false) const;
  void set_visual_formatting(std::string_view visual_type, std::string_view component, const Json& properties,
                             std::optional<std::string_view> state = std::nullopt);
  /// Replaces a card's entry list. ValueError unless every entry is an
  /// object.
  void set_visual_card(std::string_view visual_type, std::string_view component, const Json& entries);
  void set_filter_card_style(const std::string& selector, const models::FilterCardStyle& style);

  // ---- text classes and fonts ------------------------------------------------

  /// A copy of "textClasses"; an empty object when absent. A copy, so a
  /// caller cannot change the document behind the undo log.
  Json text_classes() const;
  void set_text_class(const std::string& class_name, const TextClassUpdate& update = {});
  /// Sets the face of the standard classes; the number of classes visited.
  int set_default_font(const std::string& font_face, bool validate = true);
  std::vector<InvalidFont> validate_all_fonts() const;
  /// Replaces every family leaf whose first family is `old_font`; the number
  /// of leaves replaced. One undo record per changed top-level key.
  int replace_font(const std::string& old_font, const std::string& new_font, bool validate = true);
  /// "text_classes", "visual_styles", "all" (first appearance) and "invalid".
  Json get_fonts() const;

  // ---- icons, legacy background, merge and diff -------------------------------

  /// A copy of "icons"; an empty object when absent.
  Json icons() const;
  void add_icon(const std::string& name, const std::string& url, const std::string& description = "");
  bool remove_icon(const std::string& name);
  /// A copy of the icon record, or nullopt.
  std::optional<Json> get_icon(const std::string& name) const;
  /// The page-style background entries, stored objects themselves.
  std::vector<Json*> _page_background_entries();
  std::optional<std::string> background_image();
  bool has_legacy_background_image();
  /// Only none is accepted: it removes the legacy background data.
  void set_background_image(const std::optional<std::string>& value);
  [[noreturn]] void set_background_image_from_file(const std::filesystem::path& image_path) const;
  /// Copies top-level members of `other` (all but "name" and "visualStyles"
  /// when no list is given) wholesale.
  void merge_from(const Theme& other, const std::optional<std::vector<std::string>>& properties = std::nullopt);
  /// Top-level keys (but "visualStyles") whose values differ: [this, other].
  Json diff(const Theme& other) const;

  // ---- report theme cascade ---------------------------------------------------

  /// (custom name, base name) from the report's definition/report.json; a
  /// missing file gives neither. Read errors reach the caller.
  static std::pair<std::optional<std::string>, std::optional<std::string>> _theme_names_from_report(
      const std::filesystem::path& report_dir);
  /// The name with its last "_"/digit run cut off ("CY24SU10" -> "CY24SU"),
  /// or the name itself.
  static std::string _base_theme_name(std::string_view safe_name);
  /// The first of the report's theme places that exists, read as a theme
  /// file or unfolded as a ".Theme" folder; none when no place exists.
  /// ValueError for a name that makes no safe file name.
  static std::shared_ptr<Theme> _load_named_theme(const std::filesystem::path& report_dir,
                                                  std::string_view theme_name);
  /// The one theme an edit of the report's theme changes: the custom theme,
  /// else the base theme; none when neither is found.
  static std::shared_ptr<Theme> from_report(const std::filesystem::path& report_dir);
  /// The themes that resolve a visual's formatting, lowest precedence first.
  static std::vector<std::shared_ptr<Theme>> cascade_from_report(const std::filesystem::path& report_dir);
  /// (wildcard layer, visual-type layer) of the whole cascade merged, later
  /// themes winning, property names in the visual type's schema names. Every
  /// call reads the files again; the entries are new objects.
  static std::pair<Json, Json> formatting_layers_for_report(const std::filesystem::path& report_dir,
                                                            std::string_view visual_type);
  /// Merges `layer` into `acc` card by card: a single incoming entry merges
  /// into the first accumulated entry, anything else replaces the card.
  static void _merge_theme_layer(Json& acc, const Json& layer);
  /// Makes the visual loaders take their theme layers from
  /// `formatting_layers_for_report`.
  static void install_theme_layer_provider();

  // ---- files and the folder form ---------------------------------------------

  /// Validates and writes the document to the theme's path, then marks the
  /// theme clean. A failed save leaves the file and the dirty state as they
  /// were.
  void save(const ThemeSaveOptions& options = {}, core::source_location where = core::source_location::current());
  /// Writes the ".Theme" folder form inside `output_folder` and returns the
  /// folder. Every name is checked before anything is created; style files
  /// of an earlier run that this run does not write are removed.
  std::filesystem::path serialize(const std::filesystem::path& output_folder) const;
  /// The theme read back from a ".Theme" folder, with no parent and clean.
  /// FileNotFoundError "Theme config not found: <path>" without _config.json.
  static std::shared_ptr<Theme> deserialize(const std::filesystem::path& theme_folder);

  // ---- palette view ---------------------------------------------------------

  std::optional<std::string> foreground() const override;
  std::optional<std::string> background() const override;
  std::optional<std::vector<std::string>> data_colors() const override;
  Json* _json() override { return json_.get(); }

protected:
  std::optional<core::AttributeValue> _dynamic_attribute(std::string_view name) override;

private:
  std::shared_ptr<core::DirtyTracker> _self();
  /// Records the whole "visualStyles" change of a card or filter-card write.
  void _record_visual_styles_change(const Json& before);
  /// Drops the visual type's "*" layer and then the type itself when empty.
  void _prune_empty_layer(std::string_view visual_type);
  /// Records one change per key from the copies taken before an edit to the
  /// values now, then marks each key dirty.
  void _record_top_level_changes(const std::vector<std::pair<std::string, Json>>& before);

  std::shared_ptr<Json> json_;
  std::filesystem::path path_;
  std::shared_ptr<ThemeVisualFormatting> wildcard_formatting_;
  std::map<std::string, std::shared_ptr<ThemeVisualFormatting>, std::less<>> visual_type_formatting_;
  std::optional<ThemeColors> colors_model_;
  std::shared_ptr<core::DirectSchemaDrivenComponent> color_schema_;
};

}  // namespace ravok_object_model
