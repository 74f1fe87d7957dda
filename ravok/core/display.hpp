#pragma once
// The house style of listings: styles per kind of object, status and model
// field, object paths, counts, field references and the one table look.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok/core/palette.hpp"
#include "ravok/core/term/table.hpp"
#include "ravok/core/term/text.hpp"

namespace ravok::core {

/// Styles of object kinds, statuses and field kinds, all from `STYLES`.
struct ColorMap {
  std::string_view report, page, visual, filter, bookmark, theme, model, workspace;
  std::string_view success, error, warning, info;
  std::string_view column, measure, ext_measure, vis_calc, annotation, image;
  std::string_view brand, muted, accent;

  /// The style of a kind name, nullopt for a name that is not a key.
  std::optional<std::string_view> get(std::string_view key) const;
};

inline constexpr ColorMap COLORS{
    .report = STYLES.identifier,
    .page = STYLES.identifier,
    .visual = STYLES.identifier,
    .filter = STYLES.identifier,
    .bookmark = STYLES.identifier,
    .theme = STYLES.identifier,
    .model = STYLES.identifier,
    .workspace = STYLES.identifier,
    .success = STYLES.success,
    .error = STYLES.error,
    .warning = STYLES.warning,
    .info = STYLES.info,
    .column = STYLES.identifier,
    .measure = STYLES.identifier,
    .ext_measure = STYLES.identifier,
    .vis_calc = STYLES.identifier,
    .annotation = STYLES.identifier,
    .image = STYLES.identifier,
    .brand = STYLES.brand,
    .muted = STYLES.muted,
    .accent = STYLES.heading,
};

struct FormatPathOptions {
  std::optional<std::string> report{};
  std::optional<std::string> page{};
  std::optional<std::string> visual{};
  /// Add ".Report", ".Page" and ".Visual".
  bool include_suffix = true;
};

/// A report, page or visual path: each present segment in its kind's style,
/// page and visual segments after a dim "/". Empty names count as absent.
term::Text format_path(const FormatPathOptions& options = {});

/// Markup for a dim count in parentheses: "(1 page)", "(0 pages)". Only
/// exactly 1 is singular; `plural` defaults to `singular` + "s".
std::string format_count(long long count, std::string_view singular,
                         std::optional<std::string_view> plural = std::nullopt);

/// The style of a model field kind ("Column", "Measure", ...), letter case
/// ignored; "default" for kinds it does not know.
std::string get_field_color(std::string_view field_type);
/// The short label of a field kind ("Ext Measure", "Vis Calc"), matched
/// exactly; unknown kinds are returned unchanged.
std::string get_field_type_label(std::string_view field_type);

/// "Table.Name (Label)": the reference in the kind's style, the label dim.
term::Text format_field(std::string_view name, std::optional<std::string_view> table = std::nullopt,
                        std::string_view field_type = "Column");

/// A column of `create_table`: header, optional style, column options.
struct ColumnSpec {
  std::string header;
  std::optional<std::string> style{};
  term::ColumnOptions options{};
};

struct CreateTableOptions {
  /// Markup.
  std::optional<std::string> title{};
  std::vector<ColumnSpec> columns{};
  bool show_header = true;
};

/// A table in the house look (bold header, dim borders) with its columns and
/// no rows.
term::Table create_table(const CreateTableOptions& options = {});

}  // namespace ravok::core
