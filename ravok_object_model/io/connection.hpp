#pragma once
// The model connection of a thin report: the XMLA-style connection string
// that binds it to a semantic model in the Power BI service, as kept in
// definition.pbir or in a package's Connections part.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravok_object_model::io {

/// The host of the Power BI service XMLA endpoint written into rebuilt data
/// sources ("powerbi://<host>/v1.0/myorg/<workspace>").
inline constexpr std::string_view POWERBI_SERVICE_HOST = "api.powerbi.com";

/// A parsed model connection. Every operation treats an absent field and an
/// empty text alike, as "not set".
struct ConnectionInfo {
  std::optional<std::string> workspace_name;
  /// Only ever set from a package's Connections part.
  std::optional<std::string> workspace_id;
  std::optional<std::string> model_name;
  std::optional<std::string> model_id;
  std::optional<std::string> data_source;
  /// The "key=value" settings of the parsed text that none of the fields
  /// above owns (such as "access mode=readonly"), as they were written, in
  /// their order; written back after the owned keys.
  std::vector<std::string> other_settings;

  /// "Data Source=...;initial catalog=...;integrated security=ClaimsToken;
  /// semanticmodelid=...", the catalog and the id only when set, then
  /// `other_settings`; empty text without a data source. The data source and
  /// the model name are written as double-quoted values with embedded double
  /// quotes doubled, so no value can end early or add a key; a model id is
  /// written bare when it is a plain token (a GUID) and quoted otherwise.
  /// Parsing the result gives the same fields back.
  std::string to_connection_string() const;

  bool operator==(const ConnectionInfo&) const = default;
};

/// Reads the data source, the workspace name (after "myorg/"), the model name
/// ("initial catalog") and the model id ("semanticmodelid") out of any text;
/// keys match in any letter case, values not found stay absent. A key inside
/// a double-quoted value is no key. A double-quoted value is taken as it
/// stands; the workspace name and a bare model name are percent-decoded.
/// Other "key=value" settings are kept in `other_settings`. Never fails.
ConnectionInfo parse_connection_string(std::string_view conn_str);

/// Each "%" with two hexadecimal digits becomes that byte; the bytes are
/// read as UTF-8, each ill-formed part becoming U+FFFD. "+" and a "%" not
/// followed by two hexadecimal digits stay as they are.
std::string percent_decode(std::string_view text);

struct ConnectionLookupOptions {
  /// Also consult the Connections part beside an extracted package's
  /// "Report" folder.
  bool allow_parent_connections = true;
  /// Raise malformed or unreadable connection metadata instead of skipping it.
  bool strict = false;
};

/// The connection of the report in `report_dir`: from definition.pbir's
/// datasetReference.byConnection.connectionString, else from the first
/// Connections part found. Files resolving outside their folder always raise
/// the containment ValueError ("definition_pbir", "connections_file").
ConnectionInfo get_connection_info_from_report(const std::filesystem::path& report_dir,
                                               const ConnectionLookupOptions& options = {});

}  // namespace ravok_object_model::io
