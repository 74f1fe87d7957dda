#include "ravok_object_model/model/local_model_client.hpp"

#include <atomic>
#include <cstdlib>
#include <map>
#include <system_error>

#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::model {

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kTmschema{
    {"tables", "SELECT [ID],[Name] FROM $SYSTEM.TMSCHEMA_TABLES"},
    {"columns", "SELECT [TableID],[ExplicitName],[ExplicitDataType],[Type] FROM $SYSTEM.TMSCHEMA_COLUMNS"},
    {"measures", "SELECT [TableID],[Name] FROM $SYSTEM.TMSCHEMA_MEASURES"},
    {"hierarchies", "SELECT [TableID],[Name] FROM $SYSTEM.TMSCHEMA_HIERARCHIES"},
};
constexpr const char* kCatalogStatement = "SELECT [CATALOG_NAME] FROM $SYSTEM.DBSCHEMA_CATALOGS";

// No .NET Framework runtime exists here, so no client library either.
class UnavailableAdomdHost final : public AdomdHost {
public:
  void start() override {}
  bool on_search_path(const std::string&) const override { return false; }
  void add_to_search_path_front(const std::string&) override {}
  void remove_from_search_path(const std::string&) override {}
  void reference_assembly(std::string_view) override {
    throw core::RuntimeError("no .NET Framework runtime in this build");
  }
  std::shared_ptr<AdomdConnectionFacility> connection_facility() override {
    throw LocalModelComponentMissing(
        "Local model access needs the ADOMD.NET client inside a .NET Framework runtime, which is only available "
        "on Windows.");
  }
};

std::shared_ptr<AdomdHost>& host_slot() {
  static std::shared_ptr<AdomdHost> slot = std::make_shared<UnavailableAdomdHost>();
  return slot;
}

// Connection-string rules: a value holding a separator, a quote or white
// space at either end goes in double quotes, inner double quotes doubled.
std::string connection_value(const std::string& value) {
  const bool plain = value.find_first_of(";=\"'") == std::string::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' ' && value.front() != '\t' &&
                                        value.back() != '\t'));
  if (plain) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::optional<std::string> table_of(const std::map<std::string, std::string>& ids, const Json& row) {
  const auto id = first_of(row, {"TableID"});
  const auto it = ids.find(id ? id->dump() : "null");
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

bool usable_name(const std::optional<Json>& name) {
  return name && !(name->is_string() && name->get_ref<const std::string&>().empty());
}

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

std::shared_ptr<AdomdHost> adomd_host() { return std::atomic_load(&host_slot()); }

void set_adomd_host(std::shared_ptr<AdomdHost> host) {
  if (!host) host = std::make_shared<UnavailableAdomdHost>();
  std::atomic_store(&host_slot(), std::move(host));
}

std::string build_connection_string(std::int64_t port, const std::optional<std::string>& database) {
  std::string text = "Provider=MSOLAP;Data Source=localhost:" + std::to_string(port) + ";";
  if (database && !database->empty()) text += "Initial Catalog=" + connection_value(*database) + ";";
  return text;
}

std::string datatype_name(std::int64_t code) {
  switch (code) {
    case 2: return "string";
    case 6: return "int64";
    case 8: return "double";
    case 9: return "dateTime";
    case 10: return "decimal";
    case 11: return "boolean";
    case 17: return "binary";
    default: return "string";
  }
}

std::optional<Json> first_of(const Json& row, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const Json* value = core::find(row, key);
    if (value && !value->is_null()) return *value;
  }
  return std::nullopt;
}

Json rows_to_schema(const std::vector<Json>& table_rows, const std::vector<Json>& column_rows,
                    const std::vector<Json>& measure_rows, const std::vector<Json>& hierarchy_rows) {
  Json schema = Json::object();
  std::map<std::string, std::string> ids;  // the id's JSON text -> table name
  for (const Json& row : table_rows) {
    const auto id = first_of(row, {"ID", "TableID"});
    const auto name = first_of(row, {"Name"});
    if (!name) continue;
    const std::string table = text_of(*name);
    ids[id ? id->dump() : "null"] = table;
    schema[table] = Json::array();
  }
  for (const Json& row : column_rows) {
    const auto type = first_of(row, {"Type"});
    if (type && type->is_number() && type->get<double>() == static_cast<double>(ROWNUMBER_COLUMN_TYPE)) continue;
    const auto table = table_of(ids, row);
    const auto name = first_of(row, {"ExplicitName", "Name"});
    if (!table || !usable_name(name)) continue;
    const auto code = first_of(row, {"ExplicitDataType", "DataType"});
    std::string data_type = "string";
    if (code) {
      if (code->is_number_integer()) {
        data_type = datatype_name(code->get<std::int64_t>());
      } else if (code->is_number_float()) {
        data_type = datatype_name(static_cast<std::int64_t>(code->get<double>()));
      } else if (code->is_string()) {
        try {
          data_type = datatype_name(std::stoll(code->get<std::string>()));
        } catch (const std::exception&) {
          throw core::ValueError("Data type code is not an integer: " + code->dump());
        }
      } else {
        throw core::ValueError("Data type code is not an integer: " + code->dump());
      }
    }
    schema[*table].push_back(Json{{"type", "column"}, {"name", *name}, {"dataType", data_type}});
  }
  for (const auto& [rows, kind] : {std::pair{&measure_rows, "measure"}, std::pair{&hierarchy_rows, "hierarchy"}}) {
    for (const Json& row : *rows) {
      const auto table = table_of(ids, row);
      const auto name = first_of(row, {"Name"});
      if (table && usable_name(name)) schema[*table].push_back(Json{{"type", kind}, {"name", *name}});
    }
  }
  return schema;
}

std::vector<fs::path> adomd_search_dirs() {
  std::vector<fs::path> dirs;
  const char* explicit_dir = std::getenv("RAVOK_ADOMD_DIR");
  if (explicit_dir && *explicit_dir) dirs.emplace_back(explicit_dir);
  for (const char* variable : {"PROGRAMFILES", "PROGRAMFILES(X86)"}) {
    const char* base = std::getenv(variable);
    if (!base || !*base) continue;
    dirs.push_back(fs::path(base) / "DAX Studio" / "bin");
    dirs.push_back(fs::path(base) / "Microsoft Power BI Desktop" / "bin");
    dirs.push_back(fs::path(base) / "Tabular Editor 3");
  }
  return dirs;
}

std::optional<fs::path> ensure_adomd_path() {
  const auto host = adomd_host();
  host->start();
  for (const fs::path& folder : adomd_search_dirs()) {
    std::error_code ec;
    if (!fs::exists(folder / std::string(ADOMD_DLL), ec) || ec) continue;
    const std::string text = folder.string();
    const bool added = !host->on_search_path(text);
    if (added) host->add_to_search_path_front(text);
    try {
      host->reference_assembly(ADOMD_ASSEMBLY);
      return folder;
    } catch (const std::exception&) {
      if (added) host->remove_from_search_path(text);
    }
  }
  return std::nullopt;
}

std::vector<Json> LocalModelClient::rows(const std::string& statement) {
  const auto folder = ensure_adomd_path();
  std::shared_ptr<AdomdConnectionFacility> facility;
  try {
    facility = adomd_host()->connection_facility();
  } catch (const LocalModelComponentMissing& e) {
    LocalModelError error(e.what());
    error.set_cause(std::current_exception());
    throw error;
  } catch (const std::exception& e) {
    LocalModelError error(folder ? "Could not load " + std::string(ADOMD_DLL) + " from " + folder->string() + ": " +
                                       e.what()
                                 : std::string(ADOMD_DLL) +
                                       " was not found. It ships with Tabular Editor 3, DAX Studio, and SSMS; set "
                                       "RAVOK_ADOMD_DIR to a folder containing it if installed elsewhere.");
    error.set_cause(std::current_exception());
    throw error;
  }
  return facility->run(build_connection_string(port, database), statement);
}

void LocalModelClient::ensure_database() {
  if (database) return;
  for (const Json& row : rows(kCatalogStatement)) {
    const Json* name = core::find(row, "CATALOG_NAME");
    if (name && name->is_string() && !name->get_ref<const std::string&>().empty()) {
      database = name->get<std::string>();
      return;
    }
  }
}

Json LocalModelClient::schema() {
  ensure_database();
  const auto tables = rows(kTmschema.at("tables"));
  const auto columns = rows(kTmschema.at("columns"));
  const auto measures = rows(kTmschema.at("measures"));
  const auto hierarchies = rows(kTmschema.at("hierarchies"));
  return rows_to_schema(tables, columns, measures, hierarchies);
}

std::vector<Json> LocalModelClient::query(const std::string& dax) {
  ensure_database();
  return rows(dax);
}

}  // namespace ravok_object_model::model
