// The report's semantic-model binding: "datasetReference" of definition.pbir,
// read from the pending document or the file, and rebound to a local model
// folder or a published model. Changes wait in `_pbir_data` for the save.

#include <algorithm>
#include <cctype>

#include "ravok_object_model/_report/extensions.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/connection.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;

namespace {

/// The text form of `key`, nullopt when absent or null.
std::optional<std::string> text_at(const Json& holder, std::string_view key) {
  if (!holder.is_object()) return std::nullopt;
  auto found = holder.find(key);
  if (found == holder.end() || found->is_null()) return std::nullopt;
  return found->is_string() ? found->get<std::string>() : core::py_str(*found);
}

const Json& require_object(const Json& value, std::string_view what) {
  if (!value.is_object()) throw core::TypeError(std::string(what) + " in definition.pbir must be a JSON object");
  return value;
}

struct LexicalPath {
  std::string drive;  // "C:" or "\\server\share" on Windows; empty elsewhere
  bool absolute = false;
  std::vector<std::string> parts;
};

LexicalPath split_lexical(std::string_view text, bool windows) {
  LexicalPath out;
  auto is_sep = [windows](char c) { return c == '/' || (windows && c == '\\'); };
  std::size_t i = 0;
  if (windows && text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) != 0 && text[1] == ':') {
    out.drive = std::string(text.substr(0, 2));
    i = 2;
  } else if (windows && text.size() >= 2 && is_sep(text[0]) && is_sep(text[1])) {
    // \\server\share is the drive of a network path.
    std::size_t j = 2;
    int seen = 0;
    while (j < text.size() && seen < 2) {
      if (is_sep(text[j]) && ++seen == 2) break;
      ++j;
    }
    out.drive = std::string(text.substr(0, j));
    i = j;
  }
  out.absolute = i < text.size() && is_sep(text[i]);
  if (!windows) out.absolute = !text.empty() && text[0] == '/';
  std::string part;
  for (; i <= text.size(); ++i) {
    if (i == text.size() || is_sep(text[i])) {
      if (!part.empty() && part != ".") out.parts.push_back(part);
      part.clear();
    } else {
      part += text[i];
    }
  }
  return out;
}

/// ".." collapsed against the parts before it (never above the root).
std::vector<std::string> collapsed(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) {
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else {
      out.push_back(part);
    }
  }
  return out;
}

LexicalPath absolute_from(std::string_view text, std::string_view working_dir, bool windows) {
  LexicalPath path = split_lexical(text, windows);
  if (!path.absolute) {
    LexicalPath base = split_lexical(working_dir, windows);
    if (path.drive.empty() || core::ascii_lower(path.drive) == core::ascii_lower(base.drive)) {
      base.parts.insert(base.parts.end(), path.parts.begin(), path.parts.end());
      path = base;
    }
    path.absolute = true;
  }
  path.parts = collapsed(path.parts);
  return path;
}

}  // namespace

namespace _report {

std::string local_model_path(std::string_view model_path, std::string_view report_folder, std::string_view working_dir,
                             bool windows) {
  const LexicalPath given = split_lexical(model_path, windows);
  if (!given.absolute) {
    std::string out = given.drive;
    for (std::size_t i = 0; i < given.parts.size(); ++i) out += (i == 0 ? "" : "/") + given.parts[i];
    if (out.empty()) out = ".";
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
  }
  const LexicalPath model = absolute_from(model_path, working_dir, windows);
  const LexicalPath report = absolute_from(report_folder, working_dir, windows);
  auto same = [windows](const std::string& a, const std::string& b) {
    return windows ? core::to_lower(a) == core::to_lower(b) : a == b;
  };
  if (!same(model.drive, report.drive))
    throw core::ValueError("Cannot create relative path: model '" + std::string(model_path) + "' and report '" +
                           std::string(report_folder) + "' must be on the same drive");
  std::size_t common = 0;
  while (common < model.parts.size() && common < report.parts.size() && same(model.parts[common], report.parts[common]))
    ++common;
  std::vector<std::string> pieces(report.parts.size() - common, "..");
  pieces.insert(pieces.end(), model.parts.begin() + static_cast<std::ptrdiff_t>(common), model.parts.end());
  std::string out = pieces.empty() ? "." : core::join(pieces, "/");
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace _report

namespace {

std::optional<Json> read_pbir(const Report& report) {
  const fs::path path = report.report_dir() / "definition.pbir";
  core::ensure_resolved_within(path, report.filesystem_boundary().value_or(report.report_dir()), "definition_pbir");
  if (!fs::exists(path)) return std::nullopt;
  return core::read_json_file(path);
}

}  // namespace

Json Report::model_connection() {
  if (pbir_data_) return require_object(*pbir_data_, "The document").value("datasetReference", Json(nullptr));
  const auto file = read_pbir(*this);
  if (!file) return nullptr;
  return require_object(*file, "The document").value("datasetReference", Json(nullptr));
}

std::optional<std::string> Report::model_id() {
  const auto file = read_pbir(*this);
  if (!file) return std::nullopt;
  const Json reference = require_object(*file, "The document").value("datasetReference", Json::object());
  if (!reference.is_object()) return std::nullopt;
  if (reference.contains("byConnection")) {
    const std::string conn = text_at(require_object(reference["byConnection"], "byConnection"), "connectionString").value_or("");
    if (core::ascii_lower(conn).find("initial catalog=") == std::string::npos) return std::nullopt;
    for (const auto& piece : core::split(conn, ';'))
      if (core::ascii_lower(piece).find("initial catalog=") != std::string::npos) {
        const std::string value = piece.substr(piece.find('=') + 1);
        const auto first = value.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return std::string();
        return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
      }
    return std::nullopt;
  }
  if (reference.contains("byPath"))
    return text_at(require_object(reference["byPath"], "byPath"), "path").value_or("");
  return std::nullopt;
}

std::optional<std::string> Report::binding_type() {
  const Json reference = model_connection();
  if (!reference.is_object()) return std::nullopt;
  if (reference.contains("byPath")) return "byPath";
  if (reference.contains("byConnection")) return "byConnection";
  return std::nullopt;
}

std::optional<std::string> Report::binding_value() {
  const Json reference = model_connection();
  if (!reference.is_object()) return std::nullopt;
  if (reference.contains("byPath")) return text_at(require_object(reference["byPath"], "byPath"), "path");
  if (reference.contains("byConnection")) {
    const std::string conn =
        text_at(require_object(reference["byConnection"], "byConnection"), "connectionString").value_or("");
    if (conn.empty()) return std::nullopt;
    const io::ConnectionInfo info = io::parse_connection_string(conn);
    const std::string workspace = info.workspace_name.value_or("");
    const std::string model = info.model_name.value_or("");
    if (!workspace.empty() && !model.empty()) return workspace + "/" + model;
    if (!model.empty()) return model;
  }
  return std::nullopt;
}

void Report::set_model_connection(std::string_view connection_type, const Json& fields) {
  const fs::path path = report_folder_ / "definition.pbir";
  Json document;
  if (fs::exists(path)) {
    document = core::read_json_file(path);
    require_object(document, "The document");
  } else {
    std::string address;
    try {
      address = schemas::get_latest_schema_url_for_type("definitionProperties");
    } catch (const std::exception&) {
      address = schemas::build_schema_url(
          "definitionProperties", schemas::get_known_latest_version("definitionProperties").value_or("2.0.0"));
    }
    document = Json{{"$schema", address}, {"version", "4.0"}};
  }
  if (!document.contains("datasetReference") || !document["datasetReference"].is_object())
    document["datasetReference"] = Json::object();
  Json& reference = document["datasetReference"];
  reference.clear();
  reference[std::string(connection_type)] = fields.is_object() ? fields : Json::object();
  pbir_data_ = std::move(document);
  mark_dirty("definition.pbir");
}

void Report::bind_to_local_model(const fs::path& model_path) {
#ifdef _WIN32
  constexpr bool windows = true;
#else
  constexpr bool windows = false;
#endif
  const std::string path =
      _report::local_model_path(model_path.string(), report_folder_.string(), fs::current_path().string(), windows);
  set_model_connection("byPath", Json{{"path", path}});
}

void Report::bind_to_service_model(const std::string& workspace, const std::string& model_name,
                                   const std::optional<std::string>& model_id) {
  io::ConnectionInfo info;
  info.workspace_name = workspace;
  info.model_name = model_name;
  info.model_id = model_id;
  info.data_source = "powerbi://" + std::string(io::POWERBI_SERVICE_HOST) + "/v1.0/myorg/" + workspace;
  set_model_connection("byConnection", Json{{"connectionString", info.to_connection_string()}});
}

}  // namespace ravok_object_model
