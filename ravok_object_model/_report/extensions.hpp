#pragma once
// Argument records and free helpers of the report's extension measures,
// resource packages, images and model binding. The members themselves are
// declared in `report.hpp` and defined in `_report/extensions.cpp`,
// `_report/resources.cpp` and `_report/binding.cpp`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::_report {

/// The argument was not given: the field stays as it is.
struct Unset {
  bool operator==(const Unset&) const = default;
};
/// The argument was given as null: the field is cleared.
struct Null {
  bool operator==(const Null&) const = default;
};
/// A three-state argument of an update.
template <class T>
using Patch = std::variant<Unset, Null, T>;

/// The "$schema" of every extensions document this system writes.
inline constexpr std::string_view EXTENSIONS_SCHEMA_URL =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/reportExtension/1.0.0/schema.json";

/// The fields `Report::set_extension_measure` may change.
struct ExtensionMeasurePatch {
  Patch<std::string> expression{};
  /// Null leaves the stored data type as it is.
  Patch<std::string> data_type{};
  Patch<std::string> format_string{};
  Patch<std::string> data_category{};
  Patch<std::string> description{};
  Patch<std::string> display_folder{};
  /// False and null both remove "hidden".
  Patch<bool> hidden{};
  /// Stored as given, not checked.
  Patch<Json> references{};
};

/// Named arguments of `Report::clear_extension_measures`.
struct ClearExtensionMeasuresOptions {
  /// Bare names or "Table.Measure", matched without regard to letter case.
  std::optional<std::vector<std::string>> measure_names{};
  bool all_measures = false;
  bool dry_run = false;
};

/// (table, measure name).
using MeasurePair = std::pair<std::string, std::string>;

/// Bounds of `Report::add_image_from_url`.
struct ImageDownloadOptions {
  /// Bounds connecting and every wait for data.
  std::chrono::milliseconds timeout{30000};
  /// The largest body accepted, in bytes.
  std::uintmax_t max_bytes = 50ull * 1024 * 1024;
  /// Redirects followed, each to http or https only.
  int max_redirects = 5;
};

/// Builds the current form of a legacy `queryExtensions` document and warns
/// that the report should be saved; the argument is not changed.
Json _migrate_legacy_extensions(const Json& legacy);

/// Renames every bracketed `[old_name]` outside DAX string literals; letters
/// match with simple case folding, the new name goes in literally.
std::string _rename_dax_measure_reference(std::string_view expression, std::string_view old_name,
                                          std::string_view new_name);

/// The "byPath" text of `bind_to_local_model` for `model_path`, computed
/// lexically: an absolute path relative to `report_folder` (made absolute
/// against `working_dir`), a relative one normalised but not re-based; with
/// "/" separators. `windows` selects drive letters, "\" separators and case
/// blind comparison. ValueError when the two lie on different drives.
std::string local_model_path(std::string_view model_path, std::string_view report_folder,
                             std::string_view working_dir, bool windows);

/// The suffix of a file name: from its last dot when that dot is neither its
/// first nor its last character, else empty. Letter case kept.
std::string file_suffix(std::string_view file_name);

/// A stem with every character other than ASCII letters, digits, "_" and
/// "-" made "-", lower-cased, runs of "-" joined and "-" trimmed at both
/// ends; `fallback` when nothing is left.
std::string safe_file_stem(std::string_view stem, std::string_view fallback);

/// Copies `source` into `folder` as "<stem>_<tick><suffix>", the tick being
/// the current time in 100-nanosecond units; a name already taken moves on
/// to the next tick, so no file is ever replaced. `check` sees each target
/// before the copy. Returns the name used.
std::string copy_clock_named(const std::filesystem::path& source, const std::filesystem::path& folder,
                             std::string_view stem, std::string_view suffix,
                             const std::function<void(const std::filesystem::path&)>& check = {});

}  // namespace ravok_object_model::_report
