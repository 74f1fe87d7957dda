#pragma once
// Table-driven validated records: a record type is a table of fields (name,
// JSON key, type, default, checks, bounds); one engine validates, builds
// unchecked, serialises and copies every record type from its table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// One failing field of a validation: the field's JSON key (empty when the
/// input failed as a whole) and what was wrong.
struct FieldError {
  std::string key;
  std::string message;
  bool operator==(const FieldError&) const = default;
};

/// The record validation error: one error for every failing field of one
/// validation. Its text starts with "N validation error(s) for Record", then
/// each failing key on its own line followed by its indented message.
class RecordValidationError : public ValueError {
public:
  RecordValidationError(std::string record_name, std::vector<FieldError> errors);
  const char* type_name() const noexcept override { return "RecordValidationError"; }
  const std::string& record_name() const noexcept { return record_name_; }
  const std::vector<FieldError>& errors() const noexcept { return errors_; }

private:
  std::string record_name_;
  std::vector<FieldError> errors_;
};

/// The JSON type a field converts its input to.
enum class FieldType {
  Integer,      // an integer, or a number without a fractional part (64 bits)
  Number,       // an integer or a float, kept as given
  String,       // text only; numbers are refused
  Boolean,      // true or false only
  Enumeration,  // a text that the field's lookup resolves; stored as the value text
  Object,       // any JSON object
  StringList,   // an array of texts
};

/// Whether a field must be given.
enum class FieldPresence {
  Required,  // missing or null fails
  Default,   // missing takes `default_value`; null fails
  Optional,  // missing or null leaves the field absent
};

/// A record's own check. Throws `ValueError` whose message becomes the
/// field's failure; otherwise returns the (possibly replaced) value.
using FieldCheck = Json (*)(const Json& value);

/// An enumeration's values in member order and its lookup, which gives the
/// value text for an input or nullopt when the input names no member.
struct EnumerationSpec {
  std::vector<std::string> values{};
  std::optional<std::string> (*resolve)(const Json& input) = nullptr;
};

/// Bounds checked on the converted value: integer bounds for `Integer`
/// fields, a minimum length in code points for `String` fields.
struct FieldBounds {
  std::optional<std::int64_t> at_least{};
  std::optional<std::int64_t> greater_than{};
  std::optional<std::int64_t> at_most{};
  std::optional<std::size_t> min_length{};
};

/// One row of a record's field table.
struct FieldSpec {
  std::string name{};      // lower case with underscores
  std::string json_key{};  // empty when the field is written under its name
  FieldType type = FieldType::String;
  FieldPresence presence = FieldPresence::Optional;
  Json default_value = nullptr;            // for FieldPresence::Default
  FieldCheck before = nullptr;             // runs on the raw input value
  FieldCheck after = nullptr;              // runs on the converted value
  FieldBounds bounds{};
  const EnumerationSpec* enumeration = nullptr;  // for FieldType::Enumeration

  /// The key the field is written under: its JSON key, else its name.
  const std::string& key() const noexcept { return json_key.empty() ? name : json_key; }
};

/// The field table of one record type, in declaration order.
class RecordSchema {
public:
  /// `validate_assignment`: assignments after construction run the field's
  /// checks (and keep the old value when they fail).
  RecordSchema(std::string record_name, std::vector<FieldSpec> fields,
               bool validate_assignment = false);

  const std::string& record_name() const noexcept { return record_name_; }
  const std::vector<FieldSpec>& fields() const noexcept { return fields_; }
  bool validate_assignment() const noexcept { return validate_assignment_; }

  /// Index of the field named `name_or_key` by field name or JSON key.
  std::optional<std::size_t> index_of(std::string_view name_or_key) const noexcept;
  /// Index of the field with this field name only.
  std::optional<std::size_t> index_of_name(std::string_view name) const noexcept;
  /// The field named by field name or JSON key, or nullptr.
  const FieldSpec* find_field(std::string_view name_or_key) const noexcept;

private:
  std::string record_name_;
  std::vector<FieldSpec> fields_;
  bool validate_assignment_;
};

/// Options of `Record::serialize`.
struct SerializeOptions {
  bool by_alias = true;         // keys by JSON key; false: by field name
  bool exclude_none = false;    // leave out absent fields and null kept keys
  /// Write only these fields (by field name) and kept keys (by key).
  std::optional<std::vector<std::string>> include{};
};

/// The common state and behaviour of every validated record: one value per
/// field of its table (JSON null for an absent field) and the kept keys, the
/// input keys that name no field, in input order.
class Record {
public:
  const RecordSchema& schema() const noexcept { return *schema_; }

  /// The value of a field (null when absent) or of a kept key. Throws
  /// `AttributeError` for any other name.
  const Json& get(std::string_view name) const;
  /// Assigns a field, or a kept key when `name` names no field. Unchecked,
  /// unless the record type validates assignments: then a failure raises
  /// `RecordValidationError` and keeps the old value.
  void set(std::string_view name, Json value);

  /// The fields in declaration order, then the kept keys in input order.
  Json serialize(const SerializeOptions& options = {}) const;

  /// The kept keys as a JSON object, in input order.
  const Json& kept_keys() const noexcept { return kept_; }

  bool operator==(const Record& other) const;

protected:
  /// A record with every field absent; used by the factories below.
  explicit Record(const RecordSchema& schema);

  static Record validate_with(const RecordSchema& schema, const Json& data);
  static Record unchecked_with(const RecordSchema& schema, const Json& data);
  /// A copy whose fields (by field name or JSON key) are replaced without
  /// checks; other keys become kept keys.
  Record copy_with(const Json& updates) const;

  const Json& value_at(std::size_t index) const noexcept { return values_[index]; }

  /// Typed reads of a field for the record types' accessors. They throw
  /// `TypeError` when the record holds a value of another type, which only
  /// unchecked construction or unchecked assignment can leave behind.
  std::int64_t int_at(std::size_t index) const;
  std::optional<std::int64_t> optional_int_at(std::size_t index) const;
  bool bool_at(std::size_t index) const;
  std::optional<bool> optional_bool_at(std::size_t index) const;
  const std::string& string_at(std::size_t index) const;
  std::optional<std::string> optional_string_at(std::size_t index) const;

private:
  const RecordSchema* schema_;
  std::vector<Json> values_;
  Json kept_;
};

/// The factories every record type shares, typed to the record. `Derived`
/// provides `static const RecordSchema& field_table()` and a constructor from
/// `Record`.
template <class Derived>
class RecordOf : public Record {
public:
  /// Validates a JSON object keyed by JSON keys or field names; throws
  /// `RecordValidationError` listing every failing field.
  static Derived validate(const Json& data) {
    return Derived(Record::validate_with(Derived::field_table(), data));
  }
  /// Builds from a JSON object without converting or checking anything.
  static Derived unchecked(const Json& data) {
    return Derived(Record::unchecked_with(Derived::field_table(), data));
  }
  /// A copy with some fields replaced, without validation.
  Derived copy_with(const Json& updates) const { return Derived(Record::copy_with(updates)); }

protected:
  explicit RecordOf(Record base) : Record(std::move(base)) {}
};

}  // namespace ravok_object_model::core
