// The report's construction, identity, loading, discovery and cloning.

#include <cerrno>
#include <utility>

#include "ravok_object_model/_report/platform.hpp"
#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/parser.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/semantic_model.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

namespace {

const std::string kConstrainedPbixMessage =
    "filesystem_boundary does not support loading .pbix files because PBIX extraction uses the local cache "
    "outside the supplied boundary. Convert or extract the PBIX to an unpacked .Report directory first.";

[[noreturn]] void raise_constrained_pbix_load_error() { throw core::ValueError(kConstrainedPbixMessage); }

CloneFault& clone_fault_slot() {
  static CloneFault fault;
  return fault;
}

void clone_step(std::string_view step) {
  if (const CloneFault& fault = clone_fault_slot()) fault(step);
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && core::ascii_lower(text.substr(text.size() - suffix.size())) == suffix;
}

// Any entry named exactly `name` below `folder`, without following links.
bool has_entry_named(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == name) return true;
  }
  return false;
}

// The decode error's text of a ValueError raised by read_json_file.
Json read_json_or(const fs::path& path, std::string_view what) {
  try {
    return core::read_json_file(path);
  } catch (const core::UnicodeDecodeError&) {
    throw;
  } catch (const core::ValueError& error) {
    core::ValueError refused("Invalid JSON in " + std::string(what) + " file: " + error.what());
    refused.set_cause(std::current_exception());
    throw refused;
  }
}

}  // namespace

const std::vector<std::string>& supported_image_extensions() {
  static const std::vector<std::string> extensions = {".bmp", ".gif", ".jpeg", ".jpg", ".png", ".webp"};
  return extensions;
}

Report::Report(Key, Json data, std::optional<Json> platform_data, fs::path report_folder,
               std::optional<fs::path> filesystem_boundary)
    : json_(std::move(data)),
      platform_(std::move(platform_data)),
      report_folder_(std::move(report_folder)),
      definition_folder_(report_folder_ / "definition") {
  if (filesystem_boundary) {
    filesystem_boundary_ = core::normalize_filesystem_boundary(*filesystem_boundary);
    core::ensure_resolved_within(report_folder_, *filesystem_boundary_, "report_folder");
  }
}

Report::~Report() = default;

std::shared_ptr<Report> Report::create(Json data, std::optional<Json> platform_data, fs::path report_folder,
                                       const std::optional<std::string>& filesystem_boundary) {
  return std::make_shared<Report>(Key{}, std::move(data), std::move(platform_data), std::move(report_folder),
                                  core::normalize_filesystem_boundary(filesystem_boundary));
}

// ---- identity -------------------------------------------------------------------------------

std::string Report::name() const {
  const std::string folder = report_folder_.filename().string();
  std::string out;
  for (std::size_t pos = 0; pos < folder.size();) {
    if (folder.compare(pos, 7, ".Report") == 0) {
      pos += 7;
    } else {
      out.push_back(folder[pos++]);
    }
  }
  return out;
}

std::optional<std::string> Report::display_name() const {
  if (!platform_ || !platform_->is_object() || platform_->empty()) return std::nullopt;
  const Json* metadata = core::find(*platform_, "metadata");
  if (metadata == nullptr) return std::nullopt;
  if (!metadata->is_object()) return std::nullopt;
  const Json* name = core::find(*metadata, "displayName");
  if (name == nullptr || name->is_null()) return std::nullopt;
  return core::py_str(*name);
}

void Report::set_display_name(const std::string& value) {
  std::optional<Json> current = platform_;
  if (current && !current->is_object()) current.reset();
  platform_ = _report::normalize_report_platform_metadata(current, value);
  mark_dirty("displayName");
}

std::shared_ptr<SemanticModel> Report::semantic_model() {
  if (!semantic_model_loaded_) {
    semantic_model_ = SemanticModel::from_report(*this, ModelLoadOptions{.allowed_root = filesystem_boundary_});
    semantic_model_loaded_ = true;
  }
  return semantic_model_;
}

void Report::set_semantic_model(std::shared_ptr<SemanticModel> model) {
  semantic_model_ = std::move(model);
  semantic_model_loaded_ = true;
}


std::span<const core::AttributeDef> Report::attribute_table() const {
  static const core::AttributeDef table[] = {
      {"name", [](core::AttributeHost& host) -> core::AttributeValue { return Json(static_cast<Report&>(host).name()); }},
      {"display_name",
       [](core::AttributeHost& host) -> core::AttributeValue {
         const auto shown = static_cast<Report&>(host).display_name();
         return shown ? Json(*shown) : Json(nullptr);
       },
       [](core::AttributeHost& host, const Json& v) {
         static_cast<Report&>(host).set_display_name(v.is_string() ? v.get<std::string>() : core::py_str(v));
       }},
      {"pages_order",
       [](core::AttributeHost& host) -> core::AttributeValue { return Json(static_cast<Report&>(host).pages_order()); },
       [](core::AttributeHost& host, const Json& v) {
         std::vector<std::string> order;
         if (v.is_array()) {
           for (const Json& name : v) order.push_back(name.is_string() ? name.get<std::string>() : core::py_str(name));
         }
         static_cast<Report&>(host).set_pages_order(order);
       }},
      {"active_page",
       [](core::AttributeHost& host) -> core::AttributeValue {
         const auto active = static_cast<Report&>(host).active_page();
         return active ? Json(*active) : Json(nullptr);
       },
       [](core::AttributeHost& host, const Json& v) {
         static_cast<Report&>(host).set_active_page(
             v.is_null() ? std::nullopt : std::optional<std::string>(v.is_string() ? v.get<std::string>() : core::py_str(v)));
       }},
  };
  return table;
}

// ---- loading and discovery ------------------------------------------------------------------

std::shared_ptr<Report> Report::load_from_dir(const fs::path& report_dir, const ReportLoadArgs& args) {
  io::LoadedReport loaded = io::ReportLoader::load(report_dir, {.filesystem_boundary = args.filesystem_boundary});
  std::optional<std::string> boundary;
  if (loaded.filesystem_boundary) boundary = loaded.filesystem_boundary->string();
  return create(std::move(loaded.json), std::move(loaded.platform), std::move(loaded.report_folder), boundary);
}

std::shared_ptr<Report> Report::load(std::string_view report_path, const ReportLoadArgs& args) {
  const std::optional<fs::path> boundary = core::normalize_filesystem_boundary(args.filesystem_boundary);
  const ReportLoadArgs normalised{boundary ? std::optional<std::string>(boundary->string()) : std::nullopt};
  const fs::path as_path{std::string(report_path)};
  std::error_code ec;
  const fs::file_status status = fs::status(as_path, ec);
  if (fs::is_directory(status)) return load_from_dir(as_path, normalised);
  if (fs::is_regular_file(status) && ends_with_ci(as_path.extension().string(), ".pbix")) {
    if (boundary) {
      core::ensure_resolved_within(as_path, *boundary, "report_path");
      raise_constrained_pbix_load_error();
    }
    const core::ReportFilesystem files(as_path.parent_path());
    return load_from_dir(files.extract_pbix(as_path), {});
  }

  const auto settings = core::get_settings();
  const fs::path base_dir = settings->base_dir();
  const core::ReportFilesystem files(base_dir);
  const core::ReportPath parsed = core::ReportPath::parse(report_path);
  if (boundary && parsed.report_format == "pbix") raise_constrained_pbix_load_error();
  if (boundary && !parsed.report_format && parsed.report_name && !parsed.report_name->empty()) {
    const fs::path search =
        parsed.report_path_prefix ? base_dir / fs::path(*parsed.report_path_prefix).relative_path() : base_dir;
    const bool has_pbix = has_entry_named(search, *parsed.report_name + ".pbix");
    if (has_pbix && !has_entry_named(search, *parsed.report_name + ".Report")) raise_constrained_pbix_load_error();
  }
  fs::path folder;
  try {
    folder = files.resolve_report(
        parsed, {.pbix_access = boundary ? core::PbixAccessMode::CONNECT : core::PbixAccessMode::READ});
  } catch (const core::PbixWriteBlockedError&) {
    if (boundary) raise_constrained_pbix_load_error();
    throw;
  }
  return load_from_dir(folder, normalised);
}

std::vector<core::DiscoveredReport> Report::find(const ReportFindArgs& args) {
  const fs::path base = args.base_dir ? *args.base_dir : fs::current_path();
  return core::find_reports(base, {.recursive = args.recursive, .include_legacy = args.include_legacy});
}

// ---- cloning --------------------------------------------------------------------------------

CloneFault Report::_set_clone_fault(CloneFault fault) {
  std::swap(clone_fault_slot(), fault);
  return fault;
}

std::shared_ptr<Report> Report::clone(const Json& new_name, const std::optional<fs::path>& new_path) {
  if (!new_name.is_string() || new_name.get<std::string>().empty()) {
    throw core::ValueError("new_name must be a non-empty string");
  }
  const std::string name_text = new_name.get<std::string>();
  if (core::strip(name_text).empty()) throw core::ValueError("new_name cannot be empty or whitespace only");
  core::validate_filesystem_component(name_text, "new_name");

  const fs::path target_folder = new_path ? *new_path : report_folder_.parent_path();
  const fs::path new_folder = target_folder / (name_text + ".Report");
  std::error_code ec;
  if (fs::exists(fs::symlink_status(new_folder, ec))) {
    throw core::FileExistsError("Report already exists: " + new_folder.string(), EEXIST, new_folder);
  }

  // Built beside the target under a hidden name, so a failure at any step
  // leaves no half-made report where a listing would find it.
  const fs::path staging = target_folder / ("." + name_text + ".Report.clone-" + core::random_hex(4));
  std::optional<Json> platform;
  Json data;
  try {
    clone_step("copy");
    core::make_directories(target_folder);
    core::copy_tree(report_folder_, staging, {.link_field_name = "report_link"});
    clone_step("platform");
    const fs::path platform_file = staging / ".platform";
    if (fs::exists(fs::symlink_status(platform_file, ec))) {
      Json payload = read_json_or(platform_file, ".platform");
      Json* metadata = payload.is_object() ? core::find(payload, "metadata") : nullptr;
      Json* config = payload.is_object() ? core::find(payload, "config") : nullptr;
      if (metadata == nullptr || !metadata->is_object() || config == nullptr || !config->is_object()) {
        throw core::ValueError("Invalid .platform file: \"metadata\" and \"config\" must be objects");
      }
      (*metadata)["displayName"] = name_text;
      (*config)["logicalId"] = core::generate_uuid4();
      core::atomic_write_json(platform_file, payload);
      platform = std::move(payload);
    }
    clone_step("read");
    data = read_json_or(staging / "definition" / "report.json", "report.json");
    clone_step("promote");
    core::rename_no_replace(staging, new_folder);
  } catch (const core::FileExistsError& error) {
    core::remove_tree_quietly(staging);
    if (error.errno_value() == EEXIST && fs::exists(fs::symlink_status(new_folder, ec))) {
      core::FileExistsError exists("Report already exists: " + new_folder.string(), EEXIST, new_folder);
      exists.set_cause(std::current_exception());
      throw exists;
    }
    throw;
  } catch (...) {
    core::remove_tree_quietly(staging);
    throw;
  }
  return create(std::move(data), std::move(platform), new_folder);
}

}  // namespace ravok_object_model
