#include "ravok_object_model/core/json/records.hpp"

#include <cmath>
#include <limits>

#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

std::string format_errors(const std::string& record_name, const std::vector<FieldError>& errors) {
  std::string text = std::to_string(errors.size()) +
                     (errors.size() == 1 ? " validation error for " : " validation errors for ") +
                     record_name;
  for (const auto& error : errors) {
    if (!error.key.empty()) text += "\n" + error.key;
    text += "\n  " + error.message;
  }
  return text;
}

// Thrown inside the engine for a failure of one field; never escapes it.
struct FieldFailure {
  std::string message;
};

std::string enumeration_message(const EnumerationSpec& spec) {
  std::string text = "Input should be ";
  const auto& values = spec.values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += (i + 1 == values.size()) ? " or " : ", ";
    text += py_repr(values[i]);
  }
  return text;
}

// Doubles at or beyond 2^63 do not fit; -2^63 itself does.
constexpr double kInt64Limit = 9223372036854775808.0;

Json convert_integer(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw FieldFailure{"Input is out of range for a 64-bit integer"};
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d)) throw FieldFailure{"Input should be a finite number"};
    if (std::trunc(d) != d)
      throw FieldFailure{"Input should be a valid integer, got a number with a fractional part"};
    if (d >= kInt64Limit || d < -kInt64Limit)
      throw FieldFailure{"Input is out of range for a 64-bit integer"};
    return static_cast<std::int64_t>(d);
  }
  throw FieldFailure{"Input should be a valid integer"};
}

Json convert(const FieldSpec& field, const Json& value) {
  switch (field.type) {
    case FieldType::Integer:
      return convert_integer(value);
    case FieldType::Number:
      if (value.is_number_float() && !std::isfinite(value.get<double>()))
        throw FieldFailure{"Input should be a finite number"};
      if (!is_number(value)) throw FieldFailure{"Input should be a valid number"};
      return value;
    case FieldType::String:
      if (!value.is_string()) throw FieldFailure{"Input should be a valid string"};
      return value;
    case FieldType::Boolean:
      if (!value.is_boolean()) throw FieldFailure{"Input should be a valid boolean"};
      return value;
    case FieldType::Enumeration: {
      const EnumerationSpec& spec = *field.enumeration;
      if (auto resolved = spec.resolve(value)) return *resolved;
      throw FieldFailure{enumeration_message(spec)};
    }
    case FieldType::Object:
      if (!value.is_object()) throw FieldFailure{"Input should be a valid JSON object"};
      return value;
    case FieldType::StringList:
      if (!value.is_array()) throw FieldFailure{"Input should be a valid list"};
      for (std::size_t i = 0; i < value.size(); ++i)
        if (!value[i].is_string())
          throw FieldFailure{"Item " + std::to_string(i) + ": Input should be a valid string"};
      return value;
  }
  return value;
}

void check_bounds(const FieldSpec& field, const Json& value) {
  const FieldBounds& b = field.bounds;
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (b.at_least && n < *b.at_least)
      throw FieldFailure{"Input should be greater than or equal to " + std::to_string(*b.at_least)};
    if (b.greater_than && n <= *b.greater_than)
      throw FieldFailure{"Input should be greater than " + std::to_string(*b.greater_than)};
    if (b.at_most && n > *b.at_most)
      throw FieldFailure{"Input should be less than or equal to " + std::to_string(*b.at_most)};
  }
  if (b.min_length && value.is_string() &&
      utf8_length(value.get_ref<const std::string&>()) < *b.min_length) {
    throw FieldFailure{"String should have at least " + std::to_string(*b.min_length) +
                       (*b.min_length == 1 ? " character" : " characters")};
  }
}

Json run_check(FieldCheck check, const Json& value) {
  try {
    return check(value);
  } catch (const ValueError& error) {
    throw FieldFailure{error.message()};
  }
}

// Validates one given value of a field; the result is null for an absent
// optional field.
Json validate_value(const FieldSpec& field, const Json& raw) {
  Json value = field.before ? run_check(field.before, raw) : raw;
  if (value.is_null() && field.presence == FieldPresence::Optional) return nullptr;
  value = convert(field, value);
  check_bounds(field, value);
  if (field.after) value = run_check(field.after, value);
  return value;
}

const Json* lookup(const Json& data, const FieldSpec& field) {
  if (!field.json_key.empty())
    if (const Json* found = find(data, field.json_key)) return found;
  return find(data, field.name);
}

[[noreturn]] void wrong_type(const RecordSchema& schema, const FieldSpec& field, const Json& value,
                             const char* expected) {
  throw TypeError(schema.record_name() + "." + field.name + " holds " + py_type_name(value) +
                  ", not " + expected);
}

}  // namespace

RecordValidationError::RecordValidationError(std::string record_name, std::vector<FieldError> errors)
    : ValueError(format_errors(record_name, errors)),
      record_name_(std::move(record_name)),
      errors_(std::move(errors)) {}

RecordSchema::RecordSchema(std::string record_name, std::vector<FieldSpec> fields,
                           bool validate_assignment)
    : record_name_(std::move(record_name)),
      fields_(std::move(fields)),
      validate_assignment_(validate_assignment) {}

std::optional<std::size_t> RecordSchema::index_of(std::string_view name_or_key) const noexcept {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name_or_key || fields_[i].key() == name_or_key) return i;
  return std::nullopt;
}

std::optional<std::size_t> RecordSchema::index_of_name(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name) return i;
  return std::nullopt;
}

const FieldSpec* RecordSchema::find_field(std::string_view name_or_key) const noexcept {
  auto index = index_of(name_or_key);
  return index ? &fields_[*index] : nullptr;
}

Record::Record(const RecordSchema& schema)
    : schema_(&schema), values_(schema.fields().size(), Json(nullptr)), kept_(Json::object()) {}

Record Record::validate_with(const RecordSchema& schema, const Json& data) {
  if (!data.is_object())
    throw RecordValidationError(schema.record_name(),
                                {{"", "Input should be a valid JSON object"}});
  Record record(schema);
  std::vector<FieldError> errors;
  const auto& fields = schema.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& field = fields[i];
    const Json* raw = lookup(data, field);
    if (!raw) {
      if (field.presence == FieldPresence::Required)
        errors.push_back({field.key(), "Field required"});
      else if (field.presence == FieldPresence::Default)
        record.values_[i] = field.default_value;
      continue;
    }
    try {
      record.values_[i] = validate_value(field, *raw);
    } catch (const FieldFailure& failure) {
      errors.push_back({field.key(), failure.message});
    }
  }
  if (!errors.empty()) throw RecordValidationError(schema.record_name(), std::move(errors));
  for (const auto& [key, value] : data.items())
    if (!schema.index_of(key)) record.kept_[key] = value;
  return record;
}

Record Record::unchecked_with(const RecordSchema& schema, const Json& data) {
  Record record(schema);
  const auto& fields = schema.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Json* raw = data.is_object() ? lookup(data, fields[i]) : nullptr;
    if (raw)
      record.values_[i] = *raw;
    else if (fields[i].presence == FieldPresence::Default)
      record.values_[i] = fields[i].default_value;
  }
  if (data.is_object())
    for (const auto& [key, value] : data.items())
      if (!schema.index_of(key)) record.kept_[key] = value;
  return record;
}

Record Record::copy_with(const Json& updates) const {
  Record copy(*this);
  if (!updates.is_object()) return copy;
  for (const auto& [key, value] : updates.items()) {
    if (auto index = schema_->index_of(key))
      copy.values_[*index] = value;
    else
      copy.kept_[key] = value;
  }
  return copy;
}

const Json& Record::get(std::string_view name) const {
  if (auto index = schema_->index_of_name(name)) return values_[*index];
  if (const Json* kept = find(kept_, name)) return *kept;
  throw AttributeError("'" + schema_->record_name() + "' object has no attribute '" +
                       std::string(name) + "'");
}

void Record::set(std::string_view name, Json value) {
  auto index = schema_->index_of_name(name);
  if (!index) {
    kept_[std::string(name)] = std::move(value);
    return;
  }
  if (!schema_->validate_assignment()) {
    values_[*index] = std::move(value);
    return;
  }
  const FieldSpec& field = schema_->fields()[*index];
  try {
    values_[*index] = validate_value(field, value);
  } catch (const FieldFailure& failure) {
    throw RecordValidationError(schema_->record_name(), {{field.key(), failure.message}});
  }
}

Json Record::serialize(const SerializeOptions& options) const {
  auto included = [&](const std::string& name) {
    if (!options.include) return true;
    for (const auto& wanted : *options.include)
      if (wanted == name) return true;
    return false;
  };
  Json out = Json::object();
  const auto& fields = schema_->fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!included(fields[i].name)) continue;
    if (options.exclude_none && values_[i].is_null()) continue;
    out[options.by_alias ? fields[i].key() : fields[i].name] = values_[i];
  }
  for (const auto& [key, value] : kept_.items()) {
    if (!included(key)) continue;
    if (options.exclude_none && value.is_null()) continue;
    out[key] = value;
  }
  return out;
}

bool Record::operator==(const Record& other) const {
  return schema_ == other.schema_ && values_ == other.values_ && kept_ == other.kept_;
}

std::int64_t Record::int_at(std::size_t index) const {
  const Json& v = values_[index];
  if (!v.is_number_integer() ||
      (v.is_number_unsigned() &&
       v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
    wrong_type(*schema_, schema_->fields()[index], v, "int");
  return v.get<std::int64_t>();
}

std::optional<std::int64_t> Record::optional_int_at(std::size_t index) const {
  if (values_[index].is_null()) return std::nullopt;
  return int_at(index);
}

bool Record::bool_at(std::size_t index) const {
  const Json& v = values_[index];
  if (!v.is_boolean()) wrong_type(*schema_, schema_->fields()[index], v, "bool");
  return v.get<bool>();
}

std::optional<bool> Record::optional_bool_at(std::size_t index) const {
  if (values_[index].is_null()) return std::nullopt;
  return bool_at(index);
}

const std::string& Record::string_at(std::size_t index) const {
  const Json& v = values_[index];
  if (!v.is_string()) wrong_type(*schema_, schema_->fields()[index], v, "str");
  return v.get_ref<const std::string&>();
}

std::optional<std::string> Record::optional_string_at(std::size_t index) const {
  if (values_[index].is_null()) return std::nullopt;
  return string_at(index);
}

}  // namespace ravok_object_model::core
