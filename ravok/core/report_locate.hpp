#pragma once
// Finding published reports by name across every visible workspace through
// the catalogue search, narrowing the matches and showing them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"

namespace ravok::core {

using Json = ravok_object_model::Json;

/// One catalogue match: the service boundary's item record.
using CatalogItem = ravok_object_model::integrations::FabricItem;

/// The catalogue's matches for `name` (the service's own, inexact matching)
/// and no error; or no matches and the text of the FabricError that stopped
/// the search. Other failures propagate.
std::pair<std::vector<CatalogItem>, std::optional<std::string>> search_reports(const std::string& name);

/// The items whose name equals `name` under full case folding, in order.
std::vector<CatalogItem> exact_matches(const std::vector<CatalogItem>& items, const std::string& name);

struct IdentFilter {
  /// A workspace display name or GUID; none or empty matches every one.
  std::optional<std::string> workspace;
  /// A report display name or GUID; none or empty matches every one.
  std::optional<std::string> report;
};

/// The items whose workspace and report match the identifiers, in order.
std::vector<CatalogItem> filter_by_idents(const std::vector<CatalogItem>& items, const IdentFilter& filter = {});

/// "<workspace>.Workspace/<report>.Report", "?" for a missing name.
std::string destination_path(const CatalogItem& item);

/// {"report", "report_id", "workspace", "workspace_id", "destination"}.
Json to_dict(const CatalogItem& item);

/// True for a none or empty identifier, else when it equals the name or the
/// id under full case folding.
bool _ident_matches(const std::optional<std::string>& value_name, const std::optional<std::string>& value_id,
                    const std::optional<std::string>& ident);

}  // namespace ravok::core
