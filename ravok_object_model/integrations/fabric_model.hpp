#pragma once
// Reading a published semantic model: its full definition and one DAX query.

#include <optional>
#include <string>
#include <utility>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"

namespace ravok_object_model::integrations {

/// The model's definition and, over `fab`, the sensitivity-label notice the
/// service attached. The model-fetch notice is given first, on every call.
std::pair<Json, std::optional<std::string>> get_model_definition(
    const std::string& workspace_name, const std::string& model_name, int timeout_seconds = 30,
    std::optional<FabricTransportKind> kind = std::nullopt);

/// The executeQueries answer for one DAX query against a model whose ids the
/// caller resolved.
Json execute_dax(const std::string& workspace_id, const std::string& model_id, const std::string& dax_query,
                 std::optional<FabricTransportKind> kind = std::nullopt);

}  // namespace ravok_object_model::integrations
