#pragma once
// DAX query answers of the Arrow endpoint turned into plain rows: one list of
// rows per result set, each value in the form the JSON endpoint gives it, and
// an error rowset raised as the engine's DAX error.

#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace arrow_ipc {
struct Table;
struct ArrayData;
}  // namespace arrow_ipc

/// The Accept value of the Arrow endpoint.
inline constexpr std::string_view MEDIA_TYPE = "application/vnd.apache.arrow.stream";

/// Rows of one result set; each row is an object keyed by column name.
using ResultSet = std::vector<Json>;

/// Decodes a whole answer body: zero or more Arrow IPC streams back to back.
/// Raises FabricDaxError for an error rowset, FabricRestError "The DAX
/// response was cut short: ..." for data the reader finds invalid or
/// truncated; any other failure (an unsupported Arrow feature, a value that
/// cannot be rendered) propagates unchanged.
std::vector<ResultSet> result_sets(std::string_view payload);

/// The rows of one stream's table.
ResultSet _rows(const arrow_ipc::Table& table);

}  // namespace ravok_object_model::integrations::fabric_rest
