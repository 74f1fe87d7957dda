#pragma once
// Schema and DAX on the Analysis Services engine that Power BI Desktop runs
// for an open model, through the ADOMD.NET client library.
//
// The library lives in a .NET Framework runtime hosted in the process, which
// only Windows has. It is reached through an `AdomdHost`; the built-in host of
// other builds starts, finds no assembly and offers no connection, so every
// statement ends with a LocalModelError saying so.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::model {

RAVOK_DECLARE_EXCEPTION(LocalModelError, core::RuntimeError);

inline constexpr std::string_view ADOMD_DLL = "Microsoft.AnalysisServices.AdomdClient.dll";
inline constexpr std::string_view ADOMD_ASSEMBLY = "Microsoft.AnalysisServices.AdomdClient";
inline constexpr std::int64_t ROWNUMBER_COLUMN_TYPE = 3;

/// The program's part that talks to the client library is not in this build.
RAVOK_DECLARE_EXCEPTION(LocalModelComponentMissing, core::RuntimeError);

/// Runs statements through the client library's connection and command types.
class AdomdConnectionFacility {
public:
  virtual ~AdomdConnectionFacility() = default;
  /// Opens a connection, executes, reads every row (objects keyed by column
  /// name in column order), closes. The library's own errors pass through.
  virtual std::vector<Json> run(const std::string& connection_string, const std::string& statement) = 0;
};

/// The in-process .NET runtime.
class AdomdHost {
public:
  virtual ~AdomdHost() = default;
  /// Starts the runtime; a failure reaches the caller unchanged.
  virtual void start() = 0;
  virtual bool on_search_path(const std::string& folder) const = 0;
  virtual void add_to_search_path_front(const std::string& folder) = 0;
  virtual void remove_from_search_path(const std::string& folder) = 0;
  /// References an assembly by name; throws when it does not load.
  virtual void reference_assembly(std::string_view name) = 0;
  /// Throws LocalModelComponentMissing, or any error when the types cannot be had.
  virtual std::shared_ptr<AdomdConnectionFacility> connection_facility() = 0;
};

std::shared_ptr<AdomdHost> adomd_host();
/// Installs `host` for the process; null restores the built-in one.
void set_adomd_host(std::shared_ptr<AdomdHost> host);

/// "Provider=MSOLAP;Data Source=localhost:<port>;[Initial Catalog=<db>;]"; a
/// value that would change the string's meaning is quoted.
std::string build_connection_string(std::int64_t port, const std::optional<std::string>& database = std::nullopt);
std::string datatype_name(std::int64_t code);
/// The first key present with a non-null value.
std::optional<Json> first_of(const Json& row, std::initializer_list<std::string_view> keys);
/// `model_schema` from the four TMSCHEMA rowsets.
Json rows_to_schema(const std::vector<Json>& table_rows, const std::vector<Json>& column_rows,
                    const std::vector<Json>& measure_rows, const std::vector<Json>& hierarchy_rows);
std::vector<std::filesystem::path> adomd_search_dirs();
/// The folder from which the assembly loaded, or nothing.
std::optional<std::filesystem::path> ensure_adomd_path();

class LocalModelClient {
public:
  explicit LocalModelClient(std::int64_t port, std::optional<std::string> database = std::nullopt)
      : port(port), database(std::move(database)) {}

  Json schema();
  std::vector<Json> query(const std::string& dax);

  std::int64_t port;
  std::optional<std::string> database;

private:
  std::vector<Json> rows(const std::string& statement);
  void ensure_database();
};

}  // namespace ravok_object_model::model
