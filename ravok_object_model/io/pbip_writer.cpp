#include "ravok_object_model/io/pbip_writer.hpp"

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/serialization.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io {

Json PbipWriter::create_content(std::string_view report_path, const std::optional<std::string>& model_path) {
  Json artifacts = Json::array();
  artifacts.push_back(Json{{"report", Json{{"path", std::string(report_path)}}}});
  if (model_path && !model_path->empty()) artifacts.push_back(Json{{"dataset", Json{{"path", *model_path}}}});
  Json document = Json::object();
  document["$schema"] = std::string(PBIP_SCHEMA_URL);
  document["version"] = std::string(PBIP_VERSION);
  document["artifacts"] = std::move(artifacts);
  document["settings"] = Json{{"enableAutoRecovery", true}};
  return document;
}

void PbipWriter::write(const fs::path& pbip_path, std::string_view report_path,
                       const std::optional<std::string>& model_path) {
  core::DumpOptions options;
  options.ensure_ascii = true;
  core::atomic_write_text(pbip_path, core::dumps_json(create_content(report_path, model_path), options));
}

fs::path PbipWriter::from_report_name(const fs::path& base_dir, std::string_view report_name,
                                      const std::optional<std::string>& model_name) {
  const fs::path file = base_dir / (std::string(report_name) + ".pbip");
  std::optional<std::string> model_path;
  if (model_name && !model_name->empty()) model_path = *model_name + ".SemanticModel";
  write(file, std::string(report_name) + ".Report", model_path);
  return file;
}

}  // namespace ravok_object_model::io
