#pragma once
// The properties the fuzz targets check, shared with the test that replays
// inputs which once broke them. Each returns false when the property fails;
// inputs that are merely refused count as passing.

#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/io/connection.hpp"

namespace ravok_fuzz {

/// Reading, writing and reading again gives the same document and text.
inline bool json_round_trip_holds(std::string_view text) {
  namespace core = ravok_object_model::core;
  ravok_object_model::Json first;
  try {
    first = core::parse_json(text);
  } catch (const core::Exception&) {
    return true;
  }
  try {
    const std::string written = core::dumps_json(first);
    const ravok_object_model::Json second = core::parse_json(written);
    return core::json_equal(first, second) && core::dumps_json(second) == written;
  } catch (const core::Exception&) {
    return false;
  }
}

/// Reading a connection string, writing it and reading it again gives the
/// same values (an absent field and an empty one mean the same), and a second
/// write the same text. The workspace name is read from wherever "myorg/"
/// first appears, so only the fields the writer owns are compared.
inline bool connection_round_trip_holds(std::string_view text) {
  namespace io = ravok_object_model::io;
  const auto value_of = [](const std::optional<std::string>& field) { return field.value_or(""); };
  const io::ConnectionInfo first = io::parse_connection_string(text);
  const std::string written = first.to_connection_string();
  if (written.empty()) return true;
  const io::ConnectionInfo second = io::parse_connection_string(written);
  return value_of(second.data_source) == value_of(first.data_source) &&
         value_of(second.model_name) == value_of(first.model_name) &&
         value_of(second.model_id) == value_of(first.model_id) && second.other_settings == first.other_settings &&
         second.to_connection_string() == written;
}

}  // namespace ravok_fuzz
