// Loading a SemanticModel from the sources a report is bound to: a local TMDL
// folder (the running Desktop's engine first), the service definition named
// by byConnection or by a package's Connections part (through the
// model-definition cache), else no model. Every expected outcome becomes one
// load status; boundary violations and unexpected failures leave as errors.
#include <array>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/integrations/desktop/bridge_protocol.hpp"
#include "ravok_object_model/integrations/desktop/report_instances.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"
#include "ravok_object_model/io/connection.hpp"
#include "ravok_object_model/model/local_model_client.hpp"
#include "ravok_object_model/model/tmdl_model.hpp"
#include "ravok_object_model/model/tmdl_parser.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/semantic_model.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;
using integrations::FabricError;
using integrations::desktop::DesktopBridgeError;
using model::LocalModelError;
using model::TmdlParseError;

namespace {

/// A connection to a service model: workspace, model and where it was found.
struct Connection {
  std::string workspace;
  std::string model;
};

/// Runs `body`; a failure of one of the reading kinds (OS, text decoding,
/// JSON syntax, type) goes to `on_error` with its text and the failure
/// itself, and false is returned. Other kinds pass through.
template <class Body, class OnError>
bool catch_read_errors(Body&& body, OnError&& on_error) {
  try {
    body();
    return true;
  } catch (const core::OSError& error) {
    on_error(error.message(), std::current_exception());
  } catch (const core::UnicodeDecodeError& error) {
    on_error(error.message(), std::current_exception());
  } catch (const core::JSONDecodeError& error) {
    on_error(error.message(), std::current_exception());
  } catch (const core::TypeError& error) {
    on_error(error.message(), std::current_exception());
  }
  return false;
}

bool has_tables(const Json& schema) { return schema.is_object() && !schema.empty(); }

/// The folder's name without its final suffix, with every ".SemanticModel"
/// removed.
std::string model_name_from_folder(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();
  std::string stem = name.stem().string();
  static constexpr std::string_view kSuffix = ".SemanticModel";
  for (auto at = stem.find(kSuffix); at != std::string::npos; at = stem.find(kSuffix, at)) stem.erase(at, kSuffix.size());
  return stem;
}

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

/// Parses a TMDL folder into the model; true when it was loaded. A folder
/// without tables fails the load, naming the local engine's failure when
/// there was one; unreadable or unparsable files fail it with "Failed to
/// parse TMDL: ". Boundary violations pass through.
bool load_tmdl_folder(SemanticModel& model, const fs::path& folder, const std::optional<fs::path>& allowed_root,
                      const std::exception_ptr& local_error) {
  auto parse_failed = [&model](const core::Exception& error) {
    model._set_load_failed("Failed to parse TMDL: " + error.message(), std::current_exception());
  };
  try {
    Json schema = model::parse_tmdl_model(folder, allowed_root);
    if (has_tables(schema)) {
      model._populate_from_schema(std::move(schema));
      model._set_loaded();
      return true;
    }
    std::string message = "Local semantic model contains no readable tables";
    if (local_error) message += "; local engine: " + core::exception_text(local_error);
    model._set_load_failed(std::move(message), local_error);
  } catch (const TmdlParseError& error) {
    parse_failed(error);
  } catch (const core::OSError& error) {
    parse_failed(error);
  } catch (const core::UnicodeDecodeError& error) {
    parse_failed(error);
  }
  return false;
}

}  // namespace

/// The loading steps, with access to the model's state.
struct SemanticModelLoader {
  SemanticModel& model;
  const ModelSources& sources;

  void load_from_report_dir(const fs::path& report_dir, const std::optional<fs::path>& allowed_root) {
    auto fail_with = [this](std::string prefix) {
      return [this, prefix = std::move(prefix)](const std::string& text, std::exception_ptr cause) {
        model._set_load_failed(prefix + text, std::move(cause));
      };
    };
    if (!catch_read_errors([&] { model._load_extension_measures(report_dir); },
                           fail_with("Failed to load report extension measures: "))) {
      return;
    }
    std::optional<Json> dataset_reference;
    if (!catch_read_errors([&] { dataset_reference = get_dataset_reference(report_dir); },
                           fail_with("Failed to read definition.pbir: "))) {
      return;
    }
    std::optional<fs::path> folder;
    if (!catch_read_errors([&] { folder = model::get_semantic_model_path(report_dir, allowed_root); },
                           fail_with("Failed to resolve local semantic model: "))) {
      return;
    }

    if (folder) {
      load_from_model_folder(report_dir, *folder, allowed_root);
      return;
    }
    if (dataset_reference && !dataset_reference->empty() && dataset_reference->contains("byPath") &&
        !dataset_reference->contains("byConnection")) {
      model._set_load_failed("byPath: Local semantic model not found");
      return;
    }
    std::exception_ptr local_error;
    if (!dataset_reference) {
      auto [schema, error] = load_from_local_engine(report_dir);
      if (schema) {
        model._populate_from_schema(std::move(*schema));
        model._set_loaded();
        return;
      }
      local_error = std::move(error);
    }
    load_from_fabric(report_dir, local_error);
  }

  void load_from_model_folder(const fs::path& report_dir, const fs::path& folder,
                              const std::optional<fs::path>& allowed_root) {
    auto [engine_schema, local_error] = load_from_local_engine(report_dir);
    if (engine_schema) {
      model._populate_from_schema(std::move(*engine_schema));
      model.name = model_name_from_folder(folder);
      model._set_loaded();
      return;
    }
    model.semantic_model_path_ = folder;
    model.filesystem_boundary_ = allowed_root;
    if (load_tmdl_folder(model, folder, allowed_root, local_error)) model.name = model_name_from_folder(folder);
  }

  /// The datasetReference object, or nullopt without a definition.pbir.
  static std::optional<Json> get_dataset_reference(const fs::path& report_dir) {
    const fs::path pbir = core::ensure_resolved_within(report_dir / "definition.pbir", report_dir, "definition_pbir");
    if (!exists_quietly(pbir)) return std::nullopt;
    const Json document = core::read_json_file(pbir);
    if (!document.is_object()) throw core::TypeError("definition.pbir must contain a JSON object");
    auto reference = document.find("datasetReference");
    if (reference == document.end()) return Json::object();
    if (!reference->is_object()) throw core::TypeError("definition.pbir datasetReference must be a JSON object");
    return *reference;
  }

  /// (schema with tables or nullopt, the engine's failure or null).
  std::pair<std::optional<Json>, std::exception_ptr> load_from_local_engine(const fs::path& report_dir) {
    std::optional<ModelSources::EngineEndpoint> endpoint;
    try {
      if (sources.local_engine_endpoint) endpoint = sources.local_engine_endpoint(report_dir);
    } catch (const DesktopBridgeError&) {
      return {std::nullopt, std::current_exception()};
    }
    if (!endpoint || !sources.local_engine_schema) return {std::nullopt, nullptr};
    try {
      Json schema = sources.local_engine_schema(endpoint->first, endpoint->second);
      if (has_tables(schema)) return {std::move(schema), nullptr};
      return {std::nullopt, nullptr};
    } catch (const LocalModelError&) {
      return {std::nullopt, std::current_exception()};
    }
  }

  static std::optional<Connection> parse_connection_info(const Json& by_connection) {
    std::string connection_string;
    if (auto found = by_connection.find("connectionString"); found != by_connection.end()) {
      if (!found->is_string()) throw core::TypeError("byConnection connectionString must be text");
      connection_string = found->get<std::string>();
    }
    const io::ConnectionInfo parsed = io::parse_connection_string(connection_string);
    std::string model_name;
    if (auto found = by_connection.find("pbiModelDatabaseName"); found != by_connection.end() && !found->is_null()) {
      if (!found->is_string()) throw core::TypeError("byConnection pbiModelDatabaseName must be text");
      model_name = io::percent_decode(found->get<std::string>());
    }
    if (model_name.empty()) model_name = parsed.model_name.value_or("");
    const std::string workspace = parsed.workspace_name.value_or("");
    if (workspace.empty() || model_name.empty()) return std::nullopt;
    return Connection{workspace, model_name};
  }

  std::optional<Connection> connection_from_connections_part(const fs::path& report_dir) const {
    const bool strict = !model.filesystem_boundary_.has_value();
    io::ConnectionInfo info;
    if (strict) {
      info = io::get_connection_info_from_report(report_dir, {.allow_parent_connections = true, .strict = true});
    } else {
      // With a boundary, unreadable or out-of-bounds metadata is simply no
      // connection.
      try {
        info = io::get_connection_info_from_report(report_dir, {.allow_parent_connections = true, .strict = false});
      } catch (const core::ValueError&) {
        return std::nullopt;
      }
    }
    const std::string workspace = info.workspace_name.value_or("");
    const std::string model_name = info.model_name.value_or("");
    if (workspace.empty() || model_name.empty()) return std::nullopt;
    return Connection{workspace, model_name};
  }

  static std::string missing_connection_error(const fs::path& report_dir) {
    if (!core::is_pbix_cache_path(report_dir)) return "No definition.pbir found";
    std::string name = "Report";
    try {
      const Json record = core::read_json_file(report_dir.parent_path() / "source_pbix.json");
      if (record.is_object()) {
        auto path = record.find("path");
        if (path != record.end() && path->is_string() && !path->get_ref<const std::string&>().empty()) {
          // The package path may be a Windows path: either separator ends a
          // component.
          const std::string& text = path->get_ref<const std::string&>();
          const std::string last = text.substr(text.find_last_of("/\\") == std::string::npos
                                                    ? 0
                                                    : text.find_last_of("/\\") + 1);
          const auto dot = last.rfind('.');
          std::string stem = dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
          if (!stem.empty()) name = std::move(stem);
        }
      }
    } catch (const core::OSError&) {
    } catch (const core::UnicodeDecodeError&) {
    } catch (const core::JSONDecodeError&) {
    }
    return "Field validation is not supported for .pbix files without a Connections part; convert first: ravok "
           "report convert '" +
           name + ".pbix' -F pbip";
  }

  void load_from_fabric(const fs::path& report_dir, const std::exception_ptr& local_error) {
    const fs::path pbir = core::ensure_resolved_within(report_dir / "definition.pbir", report_dir, "definition_pbir");
    std::optional<Connection> connection;
    std::string label;
    if (exists_quietly(pbir)) {
      Json document;
      if (!catch_read_errors([&] { document = core::read_json_file(pbir); },
                             [this](const std::string& text, std::exception_ptr cause) {
                               model._set_load_failed("Failed to read definition.pbir: " + text, std::move(cause));
                             })) {
        return;
      }
      if (!document.is_object()) return model._set_load_failed("definition.pbir must contain a JSON object");
      Json reference = document.contains("datasetReference") ? document["datasetReference"] : Json::object();
      if (!reference.is_object()) {
        return model._set_load_failed("definition.pbir datasetReference must be a JSON object");
      }
      if (reference.empty()) return model._set_no_model("No datasetReference in definition.pbir");
      Json by_connection = reference.contains("byConnection") ? reference["byConnection"] : Json::object();
      if (!by_connection.is_object()) {
        return model._set_load_failed("definition.pbir byConnection must be a JSON object");
      }
      if (by_connection.empty()) return model._set_no_model("No byConnection in datasetReference");
      try {
        connection = parse_connection_info(by_connection);
      } catch (const core::TypeError& error) {
        return model._set_load_failed("Invalid byConnection metadata: " + error.message(), std::current_exception());
      } catch (const core::ValueError& error) {
        return model._set_load_failed("Invalid byConnection metadata: " + error.message(), std::current_exception());
      }
      if (!connection) {
        return model._set_load_failed(
            "byConnection: Could not parse workspace/model from datasetReference.byConnection");
      }
      label = "datasetReference.byConnection";
    } else {
      bool read = false;
      try {
        read = catch_read_errors([&] { connection = connection_from_connections_part(report_dir); },
                                 [this](const std::string& text, std::exception_ptr cause) {
                                   model._set_load_failed("Failed to read Connections metadata: " + text,
                                                          std::move(cause));
                                 });
      } catch (const core::ValueError& error) {
        model._set_load_failed("Failed to read Connections metadata: " + error.message(), std::current_exception());
      }
      if (!read) return;
      if (!connection && local_error) {
        return model._set_load_failed("Failed to load local Desktop model: " + core::exception_text(local_error),
                                      local_error);
      }
      if (!connection) return model._set_no_model(missing_connection_error(report_dir));
      label = "Connections";
    }
    load_service_model(*connection, label);
  }

  void load_service_model(const Connection& connection, const std::string& label) {
    model.name = connection.model;
    const std::string model_label =
        label + " workspace=" + core::py_repr(connection.workspace) + " model=" + core::py_repr(connection.model);
    ModelDefinitionCache& cache = *model.definition_cache();

    if (model.use_definition_cache_) {
      try {
        if (auto cached = cache.read(connection.workspace, connection.model)) {
          Json schema = Json::object();
          try {
            schema = model::parse_tmdl_from_fab_definition(*cached);
          } catch (const core::TypeError&) {
          } catch (const core::ValueError&) {
          }
          if (has_tables(schema)) {
            model._populate_from_schema(std::move(schema));
            model._set_loaded();
            return;
          }
          cache.invalidate(connection.workspace, connection.model);
        }
      } catch (const ModelDefinitionCacheError& error) {
        return model._set_load_failed(error.message(), std::current_exception());
      }
    }

    std::optional<Json> data;
    try {
      if (sources.service_definition) data = sources.service_definition(connection.workspace, connection.model);
    } catch (const FabricError& error) {
      return model._set_load_failed(model_label + ": " + error.message(), std::current_exception());
    }
    if (!data || data->is_null()) return model._set_load_failed(model_label + ": No data returned from Fabric API");

    Json schema;
    try {
      schema = model::parse_tmdl_from_fab_definition(*data);
    } catch (const core::TypeError& error) {
      return model._set_load_failed(model_label + ": Error loading model - " + error.message(),
                                    std::current_exception());
    } catch (const core::ValueError& error) {
      return model._set_load_failed(model_label + ": Error loading model - " + error.message(),
                                    std::current_exception());
    }
    if (!has_tables(schema)) {
      return model._set_load_failed(model_label + ": Model definition contains no readable tables");
    }
    try {
      cache.write(connection.workspace, connection.model, *data);
    } catch (const ModelDefinitionCacheError& error) {
      return model._set_load_failed(model_label + ": Error loading model - " + error.message(),
                                    std::current_exception());
    }
    model._populate_from_schema(std::move(schema));
    model._set_loaded();
  }
};

ModelSources ModelSources::defaults() {
  ModelSources sources;
  sources.local_engine_endpoint = [](const fs::path& report_dir) {
    return integrations::desktop::local_engine_endpoint(report_dir);
  };
  sources.local_engine_schema = [](std::int64_t port, const std::optional<std::string>& database) {
    model::LocalModelClient client(port, database);
    return client.schema();
  };
  sources.service_definition = [](const std::string& workspace, const std::string& model_name) -> std::optional<Json> {
    integrations::FabricDefinition definition =
        integrations::get_fabric_operations()->get_semantic_model_definition(workspace, model_name);
    if (definition.data.is_null()) return std::nullopt;
    return std::move(definition.data);
  };
  return sources;
}

std::shared_ptr<SemanticModel> SemanticModel::from_report_dir(const fs::path& report_dir,
                                                              const ModelLoadOptions& options) {
  auto model = std::make_shared<SemanticModel>();
  model->report_dir_ = report_dir;
  model->filesystem_boundary_ = options.allowed_root;
  if (options.cache) model->definition_cache_ = options.cache;
  model->use_definition_cache_ = options.use_cache;
  const ModelSources sources = options.sources ? *options.sources : ModelSources::defaults();
  SemanticModelLoader{*model, sources}.load_from_report_dir(report_dir, options.allowed_root);
  return model;
}

std::shared_ptr<SemanticModel> SemanticModel::from_report(Report& report, const ModelLoadOptions& options) {
  return from_report_dir(report.report_dir(), options);
}

std::shared_ptr<SemanticModel> SemanticModel::from_tmdl(const fs::path& path) {
  auto model = std::make_shared<SemanticModel>(model_name_from_folder(path));
  model->semantic_model_path_ = path;
  model->filesystem_boundary_ = path;
  if (!exists_quietly(path)) {
    model->_set_load_failed("Path does not exist: " + path.string());
    return model;
  }
  load_tmdl_folder(*model, path, std::nullopt, nullptr);
  return model;
}

}  // namespace ravok_object_model
