#pragma once
// Builders of Arrow IPC streams for tests: typed columns in, stream bytes out,
// through the library's stream writer.

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/integrations/fabric_rest/arrow_ipc.hpp"

namespace arrow_test {

namespace ipc = ravok_object_model::integrations::fabric_rest::arrow_ipc;
using Array = ipc::StreamWriter::Array;

template <typename T>
std::string raw(const std::vector<T>& values) {
  std::string out(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

inline ipc::Field field(std::string name, ipc::DataType type) { return ipc::Field{.name = std::move(name), .type = std::move(type)}; }

inline ipc::DataType int_type(int bits, bool is_signed = true) {
  return {.id = ipc::TypeId::Int, .bit_width = bits, .is_signed = is_signed};
}
inline ipc::DataType simple(ipc::TypeId id) { return {.id = id}; }

template <typename T>
std::pair<std::string, std::int64_t> validity_of(const std::vector<std::optional<T>>& values) {
  std::vector<bool> valid;
  std::int64_t nulls = 0;
  for (const auto& v : values) {
    valid.push_back(v.has_value());
    nulls += v.has_value() ? 0 : 1;
  }
  return {nulls ? ipc::validity_bitmap(valid) : std::string(), nulls};
}

/// A fixed-width column of `T` (nullopt: a null slot).
template <typename T>
Array fixed(const std::vector<std::optional<T>>& values) {
  auto [validity, nulls] = validity_of(values);
  std::vector<T> data;
  for (const auto& v : values) data.push_back(v.value_or(T{}));
  return Array{.length = static_cast<std::int64_t>(values.size()), .null_count = nulls, .buffers = {validity, raw(data)}};
}

inline Array booleans(const std::vector<std::optional<bool>>& values) {
  auto [validity, nulls] = validity_of(values);
  std::vector<bool> bits;
  for (const auto& v : values) bits.push_back(v.value_or(false));
  return Array{.length = static_cast<std::int64_t>(values.size()), .null_count = nulls,
               .buffers = {validity, ipc::validity_bitmap(bits)}};
}

/// A variable-size column (text or binary), 32-bit or 64-bit offsets.
template <typename Offset = std::int32_t>
Array strings(const std::vector<std::optional<std::string>>& values) {
  auto [validity, nulls] = validity_of(values);
  std::vector<Offset> offsets{0};
  std::string data;
  for (const auto& v : values) {
    data += v.value_or("");
    offsets.push_back(static_cast<Offset>(data.size()));
  }
  return Array{.length = static_cast<std::int64_t>(values.size()), .null_count = nulls,
               .buffers = {validity, raw(offsets), data}};
}

/// The bytes of one stream: the schema, the dictionaries, the batches, the end marker.
inline std::string stream(ipc::Schema schema, const std::vector<std::pair<std::int64_t, std::vector<Array>>>& batches,
                          const std::vector<std::pair<std::int64_t, Array>>& dictionaries = {}) {
  ipc::StreamWriter writer(std::move(schema));
  for (const auto& [id, values] : dictionaries) writer.write_dictionary(id, values);
  for (const auto& [length, columns] : batches) writer.write_batch(length, columns);
  return writer.finish();
}

/// One column named `name` of `type` in a one-batch stream.
inline std::string one_column(const std::string& name, ipc::DataType type, const Array& column) {
  ipc::Schema schema;
  schema.fields.push_back(field(name, std::move(type)));
  return stream(std::move(schema), {{column.length, {column}}});
}

}  // namespace arrow_test
