#pragma once
// Annotations: named notes on a report, a page or a visual that Power BI
// ignores. `Annotation` is one note as a value, convertible between the simple
// form of report.json and page.json ({"name", "value"}) and the literal form
// of visual.json; `AnnotationCollection` edits the annotations of a parent
// document that its caller owns and saves that document.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/models.hpp"
#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model {

/// Named fields of an annotation besides its name and value.
struct AnnotationFields {
  std::optional<std::string> author{};
  std::optional<std::string> category{};
  std::optional<std::string> timestamp{};
};

class Annotation {
public:
  /// Validated through the annotation record; RecordValidationError when a
  /// field has the wrong type.
  Annotation(Json name, Json value, const AnnotationFields& fields = {});

  std::string name() const;
  std::string value() const;
  std::optional<std::string> author() const;
  std::optional<std::string> category() const;
  std::optional<std::string> timestamp() const;
  void set_name(std::string value);
  void set_value(std::string value);
  void set_author(std::optional<std::string> value);
  void set_category(std::optional<std::string> value);
  void set_timestamp(std::optional<std::string> value);

  /// {"name", "value"}.
  Json to_simple_dict() const;
  /// {"properties": {"text", "author", "timestamp", "category"}}, each a text
  /// literal and only when not empty.
  Json to_visual_dict() const;
  /// The whole record when it validates, else only "name" and "value" ("" when
  /// missing); a name or value that is not text still fails.
  static Annotation from_simple_dict(const Json& data);
  /// The visual form, named by the caller (the form holds no name).
  static Annotation from_visual_dict(const Json& data, const std::string& name = "");
  /// With the local time as an ISO timestamp when `include_timestamp`.
  static Annotation create(const std::string& name, const std::string& value,
                           const std::optional<std::string>& author = std::nullopt,
                           const std::optional<std::string>& category = std::nullopt, bool include_timestamp = false);

  /// Annotation('<name>', '<value, cut to 30 characters>').
  std::string repr() const;
  /// "<name>: <value>".
  std::string str() const;

  const models::Annotation& _model() const noexcept { return model_; }

private:
  explicit Annotation(models::Annotation model) : model_(std::move(model)) {}
  models::Annotation model_;
};

/// The text of one literal property entry of the visual form; none when it
/// is missing or empty and unquoted.
std::optional<std::string> extract_literal(const Json& prop);

/// The local time as "YYYY-MM-DDTHH:MM:SS[.ffffff]" (no zone).
std::string local_iso_timestamp();

/// Named arguments of `AnnotationCollection::save`.
struct AnnotationSaveOptions {
  /// None means STRICT.
  std::optional<ValidationModeInput> validation_mode{};
  /// Deprecated: when given it decides the mode and warns.
  std::optional<bool> validate{};
  core::source_location where = core::source_location::current();
};

/// The annotations of one parent document, edited in place. Report and page
/// annotations are found by name; a visual's by position ("annotation_<i>").
/// An empty array is never stored.
class AnnotationCollection {
public:
  /// Keeps a reference to `parent_json`: the caller keeps it alive.
  AnnotationCollection(Json& parent_json, std::filesystem::path parent_path, bool is_visual = false);

  std::vector<Annotation> all() const;
  std::optional<Annotation> get(std::string_view name) const;
  /// Visual: appends. Report or page: replaces every entry of the name by one
  /// entry at the end.
  void add(const Annotation& annotation);
  /// False on a visual, and when no entry has the name.
  bool remove(std::string_view name);
  void clear();
  /// Validates the parent by its file name (report.json, page.json,
  /// visual.json; others unvalidated) and writes it atomically.
  void save(const AnnotationSaveOptions& options = {});
  /// Entries of the raw array.
  std::size_t size() const;

  /// A copy of the stored array; an empty one when absent (or, for a report
  /// or page, not an array).
  Json _get_annotations_list() const;
  void _set_annotations_list(const Json& annotations);

private:
  Json& parent_json_;
  std::filesystem::path path_;
  bool is_visual_;
};

// ---- the simple annotation arrays of report.json and page.json ---------------------------

/// The value of the first entry named `name` in `document`'s "annotations":
/// none when there is none or its value is missing or null; a value that is
/// no text in its plain text form.
std::optional<std::string> annotation_value(const Json& document, std::string_view name);

/// The rule ids of the first "bpa-ignore" entry whose value (the empty text
/// when missing) is a text: split at ",", trimmed, empty pieces dropped.
std::vector<std::string> bpa_ignore_ids(const Json& document);
/// The written form of an ignore list: the ids joined with ", ".
std::string join_bpa_ignore_ids(const std::vector<std::string>& ids);

/// Replaces every entry named `name` of `document`'s "annotations" by one
/// entry {"name", "value"} at the end (none: removes them), recording the
/// whole list before and after as "annotations" and marking `owner` with
/// "annotations". `document` must be `owner`'s own document.
void rewrite_annotations(core::DirtyTracker& owner, Json& document, std::string_view name, const Json* value);

}  // namespace ravok_object_model
