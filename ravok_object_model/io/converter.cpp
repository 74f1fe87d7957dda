#include "ravok_object_model/io/converter.hpp"

#include "ravok_object_model/core/files/pbix_cache.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "ravok_object_model/core/files/zip_support.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/leftovers.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/io/connection.hpp"
#include "ravok_object_model/io/pbip_writer.hpp"
#include "ravok_object_model/io/pbix_writer.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io {

using core::zip_api;
using core::ZipFilePtr;

namespace {

ReportConverter::StageHook& stage_hook() {
  static ReportConverter::StageHook hook;
  return hook;
}

void reached(std::string_view stage) {
  if (stage_hook()) stage_hook()(stage);
}

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// "Sales.Report/" names the folder Sales.Report.
fs::path without_trailing_separator(fs::path path) {
  while (!path.empty() && path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  return path;
}

fs::path parent_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool same_path(const fs::path& a, const fs::path& b) {
  const std::string ra = core::resolve_path(a).string();
  const std::string rb = core::resolve_path(b).string();
  const core::PathPlatform platform = core::current_path_platform();
  return core::path_is_within(ra, rb, platform) && core::path_is_within(rb, ra, platform);
}

bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  const std::string ri = core::resolve_path(inner).string();
  const std::string ro = core::resolve_path(outer).string();
  const core::PathPlatform platform = core::current_path_platform();
  return core::path_is_within(ri, ro, platform) && !core::path_is_within(ro, ri, platform);
}

void rename_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) core::raise_os_error(errno, from, to);
}

template <class Body>
void filesystem_call(Body&& body) {
  try {
    body();
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
}

// Contents, permission bits and modification time.
void copy_file_with_times(const fs::path& source, const fs::path& target) {
  filesystem_call([&] {
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::status(source).permissions(), fs::perm_options::replace);
    fs::last_write_time(target, fs::last_write_time(source));
  });
}

// Links are copied as links: following them could pull files from anywhere
// into the report, or loop.
void copy_folder(const fs::path& source, const fs::path& target) {
  // Listed before the copy exists, so a copy made inside its own source
  // never copies itself.
  std::vector<fs::directory_entry> entries;
  filesystem_call([&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) entries.push_back(entry);
    fs::create_directory(target, source);
  });
  for (const fs::directory_entry& entry : entries) {
    const fs::path destination = target / entry.path().filename();
    std::error_code ec;
    if (entry.is_symlink(ec)) {
      filesystem_call([&] { fs::copy_symlink(entry.path(), destination); });
    } else if (entry.is_directory(ec)) {
      copy_folder(entry.path(), destination);
    } else if (entry.is_regular_file(ec)) {
      copy_file_with_times(entry.path(), destination);
    }
  }
  filesystem_call([&] { fs::last_write_time(target, fs::last_write_time(source)); });
}

void copy_tree(const fs::path& source, const fs::path& target) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) core::make_directories(parent);
  copy_folder(source, target);
}

// Best effort: every entry that can go goes.
void remove_tree_quietly(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    std::vector<fs::path> children;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    for (const fs::path& child : children) remove_tree_quietly(child);
  }
  fs::remove(path, ec);
}

void remove_tree(const fs::path& path) {
  filesystem_call([&] { fs::remove_all(path); });
}

std::optional<Json> read_json_quietly(const fs::path& path) {
  try {
    return core::read_json_file(path);
  } catch (const core::JSONDecodeError&) {
    return std::nullopt;
  } catch (const core::OSError&) {
    return std::nullopt;
  }
}

// A member that is missing, null, false, zero or empty counts as an empty
// object; anything else that is not an object as no usable value.
const Json* object_member(const Json& parent, std::string_view key) {
  const Json* value = core::find(parent, key);
  if (value == nullptr || !core::py_truthy(*value) || !value->is_object()) return nullptr;
  return value;
}

std::string text_form(const Json& value) {
  return value.is_string() ? value.get<std::string>() : core::py_str(value);
}

using core::ZipPtr;
using core::zip_error_text;

std::string none_or_repr(const std::optional<std::string>& value) {
  return value ? core::py_repr(*value) : std::string("None");
}

std::string connection_message(const fs::path& source_dir) {
  const std::vector<fs::path> candidates = {source_dir / "Connections", parent_of(source_dir) / "Connections"};
  std::vector<std::string> shown;
  for (const fs::path& candidate : candidates)
    if (exists_at(candidate)) shown.push_back(core::py_repr(candidate.string()));
  if (shown.empty())
    for (const fs::path& candidate : candidates) shown.push_back(core::py_repr(candidate.string()));
  const ConnectionInfo info = get_connection_info_from_report(source_dir);
  return "Could not extract connection info from PBIX - cannot create valid definition.pbir. "
         "Connections file looked for at: [" +
         core::join(shown, ", ") + "]. Parsed: workspace_name=" + none_or_repr(info.workspace_name) +
         ", model_name=" + none_or_repr(info.model_name) + ", data_source=" + none_or_repr(info.data_source) + ".";
}

// Exclusively created, empty and closed: the name is ours until renamed.
fs::path create_staging_file(const fs::path& target) {
  const fs::path staged = parent_of(target) / (target.filename().string() + "." + core::random_hex(8) +
                                               std::string(CONVERT_STAGE_SUFFIX));
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) core::raise_os_error(errno, staged);
  ::close(fd);
  return staged;
}

void remove_file_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) core::raise_os_error(errno, path);
}

void convert_to_package(const fs::path& source_dir, const fs::path& target_path) {
  const std::optional<SourcePbixMarker> marker = ReportConverter::_source_pbix_marker(source_dir);
  if (marker && exists_at(marker->source_pbix)) {
    const ReplaceReportDefinitionOptions options{
        .report_prefix = marker->report_prefix,
        .preserve_existing_datamodel = ReportConverter::_should_preserve_source_datamodel(source_dir, *marker),
    };
    if (same_path(marker->source_pbix, target_path)) {
      PbixWriter::replace_report_definition(target_path, source_dir, options);
      return;
    }
    core::make_directories(parent_of(target_path));
    const fs::path staged = create_staging_file(target_path);
    try {
      copy_file_with_times(marker->source_pbix, staged);
      PbixWriter::replace_report_definition(staged, source_dir, options);
      reached("package_built");
      core::publish_file(staged, target_path);
    } catch (...) {
      std::error_code ec;
      fs::remove(staged, ec);
      throw;
    }
    return;
  }
  core::make_directories(parent_of(target_path));
  const fs::path staged = create_staging_file(target_path);
  try {
    remove_file_if_present(staged);
    PbixWriter::save(source_dir, staged);
    reached("package_built");
    core::publish_file(staged, target_path);
  } catch (...) {
    std::error_code ec;
    fs::remove(staged, ec);
    throw;
  }
}

void convert_to_folder(const fs::path& source_dir, const fs::path& target_path, const std::string& target_format,
                       const ConvertOptions& options) {
  const fs::path parent = parent_of(target_path);
  const std::string target_name = target_path.filename().string();
  const fs::path stage_dir = parent / (target_name + std::string(CONVERT_STAGE_SUFFIX));
  const fs::path backup_dir = parent / (target_name + std::string(CONVERT_BACKUP_SUFFIX));

  // Renaming a folder that holds the other one would carry it along (and the
  // clean-up would delete it); copying a folder into itself never ends.
  if (strictly_inside(source_dir, target_path) || strictly_inside(target_path, source_dir))
    throw core::ValueError("Cannot convert " + core::py_repr(source_dir.string()) + " to " +
                           core::py_repr(target_path.string()) + ": one folder lies inside the other");

  const std::optional<fs::path> local_model = ReportConverter::_local_model_path_from_definition(source_dir);
  std::optional<std::string> model_name;
  std::optional<fs::path> model_target, model_stage, model_backup;
  if (local_model) {
    model_name = local_model->filename().string();
    model_target = parent / *model_name;
    model_stage = parent / (*model_name + std::string(CONVERT_STAGE_SUFFIX));
    model_backup = parent / (*model_name + std::string(CONVERT_BACKUP_SUFFIX));
  }
  std::optional<std::string> model_path_for_pbip;
  const bool local_model_is_target = local_model && same_path(*local_model, *model_target);

  if (model_target && exists_at(*model_target) && !local_model_is_target && !options.overwrite_existing_model)
    throw core::FileExistsError("Target semantic model already exists: " + model_target->string() +
                                    ". Use --force to overwrite it.",
                                EEXIST, *model_target);

  // Leftovers of an earlier run. A backup whose counterpart is missing is the
  // only copy of what an interrupted swap moved aside: put it back first.
  if (exists_at(stage_dir)) remove_tree(stage_dir);
  if (model_stage && exists_at(*model_stage)) remove_tree(*model_stage);
  if (exists_at(backup_dir)) {
    if (exists_at(target_path))
      remove_tree(backup_dir);
    else
      rename_path(backup_dir, target_path);
  }
  if (model_backup && exists_at(*model_backup)) {
    if (exists_at(*model_target))
      remove_tree(*model_backup);
    else
      rename_path(*model_backup, *model_target);
  }

  const bool target_existed_before = exists_at(target_path);
  const bool model_target_existed_before = model_target && exists_at(*model_target);

  try {
    copy_tree(source_dir, stage_dir);
    reached("stage_copied");
    std::optional<fs::path> fallback;
    if (options.source_format == "pbix") fallback = options.pbix_source_path;
    ReportConverter::_copy_source_pbix_marker(source_dir, stage_dir, fallback);
    if (local_model) {
      model_path_for_pbip = model_name;
      ReportConverter::_write_local_model_reference(stage_dir, *model_name);
      if (!local_model_is_target) copy_tree(*local_model, *model_stage);
    }
    if (!ReportConverter::ensure_definition_pbir(stage_dir, options.source_format, source_dir))
      throw core::ValueError(connection_message(source_dir));
    reached("staged");

    if (exists_at(target_path)) rename_path(target_path, backup_dir);
    rename_path(stage_dir, target_path);
    reached("report_swapped");

    if (model_stage && exists_at(*model_stage)) {
      if (exists_at(*model_target)) rename_path(*model_target, *model_backup);
      rename_path(*model_stage, *model_target);
    }
    reached("model_swapped");

    remove_tree_quietly(backup_dir);
    if (model_backup) remove_tree_quietly(*model_backup);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      ReportConverter::_remove_path(stage_dir);
      if (model_stage) ReportConverter::_remove_path(*model_stage);
      if (exists_at(backup_dir)) {
        ReportConverter::_remove_path(target_path);
        rename_path(backup_dir, target_path);
      } else if (!target_existed_before) {
        ReportConverter::_remove_path(target_path);
      }
      if (model_backup && exists_at(*model_backup)) {
        ReportConverter::_remove_path(*model_target);
        rename_path(*model_backup, *model_target);
      } else if (model_target && !model_target_existed_before) {
        ReportConverter::_remove_path(*model_target);
      }
    } catch (core::Exception& rollback_error) {
      rollback_error.set_cause(failure);
      throw;
    }
    throw;
  }

  std::string report_name = target_name;
  for (std::size_t at = report_name.find(".Report"); at != std::string::npos; at = report_name.find(".Report"))
    report_name.erase(at, 7);
  const fs::path project_file = parent / (report_name + ".pbip");
  if (target_format == "pbip") {
    PbipWriter::write(project_file, target_name, model_path_for_pbip);
  } else if (exists_at(project_file)) {
    filesystem_call([&] { fs::remove(project_file); });
  }
}

}  // namespace

PbixMemberNotFoundError::PbixMemberNotFoundError(std::string member_name)
    : core::KeyError("There is no item named " + core::py_repr(member_name) + " in the archive"),
      member_name_(std::move(member_name)) {}

ReportConverter::StageHook ReportConverter::_set_stage_hook(StageHook hook) {
  StageHook previous = std::move(stage_hook());
  stage_hook() = std::move(hook);
  return previous;
}

ConversionResult ReportConverter::convert(const fs::path& source_dir_in, const fs::path& target_path_in,
                                          std::string_view target_format_in, const ConvertOptions& options) {
  const std::string target_format = core::to_lower(target_format_in);
  if (target_format != "pbir" && target_format != "pbip" && target_format != "pbix")
    throw core::ValueError("Invalid format '" + target_format + "'. Must be pbir, pbip, or pbix");
  ConversionResult result{
      .success = true,
      .source_format = options.source_format,
      .target_format = target_format,
      .target_path = target_path_in,
      .is_thick_pbix = false,
  };
  if (options.source_format == "pbix" && target_format != "pbix" && options.pbix_source_path &&
      exists_at(*options.pbix_source_path) && is_thick_pbix(*options.pbix_source_path)) {
    result.success = false;
    result.is_thick_pbix = true;
    return result;
  }
  const fs::path source_dir = without_trailing_separator(source_dir_in);
  const fs::path target_path = without_trailing_separator(target_path_in);
  // Staging files of runs that were killed would otherwise stay forever.
  core::remove_stale_temporaries(parent_of(target_path), target_path.filename().string());
  if (target_format == "pbix")
    convert_to_package(source_dir, target_path);
  else
    convert_to_folder(source_dir, target_path, target_format, options);
  return result;
}

void ReportConverter::_remove_path(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (fs::is_directory(status)) {
    remove_tree_quietly(path);
    return;
  }
  remove_file_if_present(path);
}

// ---- package inspection ------------------------------------------------------------

std::uint64_t ReportConverter::_find_pbix_member(zip* archive, std::string_view member_name) {
  const zip_int64_t count = zip_api().zip_get_num_entries(archive, 0);
  for (zip_int64_t i = count - 1; i >= 0; --i) {
    const char* raw = zip_api().zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (raw == nullptr) continue;
    std::string_view name(raw);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name == member_name) return static_cast<std::uint64_t>(i);
  }
  throw PbixMemberNotFoundError(std::string(member_name));
}

std::string ReportConverter::_read_pbix_member(const fs::path& pbix_path, std::string_view member_name) {
  if (!exists_at(pbix_path)) core::raise_os_error(ENOENT, pbix_path);
  int code = 0;
  ZipPtr archive(zip_api().zip_open(pbix_path.c_str(), ZIP_RDONLY, &code));
  if (!archive)
    throw core::ValueError("Cannot read pbix package '" + pbix_path.string() + "': " + zip_error_text(code));
  const std::uint64_t index = _find_pbix_member(archive.get(), member_name);
  ZipFilePtr file(zip_api().zip_fopen_index(archive.get(), index, 0));
  if (!file)
    throw core::ValueError("Cannot read pbix package '" + pbix_path.string() + "': " +
                           zip_api().zip_strerror(archive.get()));
  std::string data;
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_api().zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0)
      throw core::ValueError("Cannot read pbix package '" + pbix_path.string() + "': " +
                             zip_api().zip_file_strerror(file.get()));
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

bool ReportConverter::is_thick_pbix(const fs::path& pbix_path) {
  int code = 0;
  ZipPtr archive(zip_api().zip_open(pbix_path.c_str(), ZIP_RDONLY, &code));
  if (!archive) return false;
  try {
    _find_pbix_member(archive.get(), "DataModel");
    return true;
  } catch (const PbixMemberNotFoundError&) {
    return false;
  }
}

// ---- definition.pbir upkeep -----------------------------------------------------------

bool ReportConverter::ensure_definition_pbir(const fs::path& target_dir, std::string_view source_format,
                                             const fs::path& source_dir) {
  if (source_format != "pbix") return true;
  const fs::path definition = target_dir / "definition.pbir";
  if (exists_at(definition)) {
    if (std::optional<Json> data = read_json_quietly(definition); data && data->is_object()) {
      if (const Json* reference = object_member(*data, "datasetReference"))
        if (const Json* by_connection = object_member(*reference, "byConnection"))
          if (const Json* conn = core::find(*by_connection, "connectionString"); conn && core::py_truthy(*conn))
            return true;
    }
  }
  const ConnectionInfo info = get_connection_info_from_report(source_dir);
  if (!info.workspace_name || info.workspace_name->empty() || !info.model_name || info.model_name->empty())
    return false;
  Json document = Json::object();
  document["$schema"] = std::string(DEFINITION_PBIR_SCHEMA);
  document["version"] = "4.0";
  document["datasetReference"] = Json{{"byConnection", Json{{"connectionString", info.to_connection_string()}}}};
  core::atomic_write_json(definition, document);
  return true;
}

std::optional<std::string> ReportConverter::_local_model_reference_from_definition(const fs::path& report_dir) {
  const fs::path definition = report_dir / "definition.pbir";
  if (!exists_at(definition)) return std::nullopt;
  const std::optional<Json> data = read_json_quietly(definition);
  if (!data || !data->is_object()) return std::nullopt;
  const Json* reference = object_member(*data, "datasetReference");
  if (reference == nullptr) return std::nullopt;
  const Json* by_path = object_member(*reference, "byPath");
  if (by_path == nullptr) return std::nullopt;
  const Json* path = core::find(*by_path, "path");
  if (path == nullptr || !core::py_truthy(*path)) return std::nullopt;
  return text_form(*path);
}

std::optional<fs::path> ReportConverter::_local_model_path_from_definition(const fs::path& report_dir) {
  const std::optional<std::string> reference = _local_model_reference_from_definition(report_dir);
  if (!reference || reference->empty()) return std::nullopt;
  const fs::path folder = core::resolve_path(report_dir / *reference);
  if (!is_folder(folder)) return std::nullopt;
  return folder;
}

void ReportConverter::_write_local_model_reference(const fs::path& report_dir, std::string_view model_folder_name) {
  const fs::path definition = report_dir / "definition.pbir";
  std::optional<Json> data = read_json_quietly(definition);
  if (!data || !data->is_object()) data = Json::object();
  if (!data->contains("$schema")) (*data)["$schema"] = std::string(DEFINITION_PBIR_SCHEMA);
  if (!data->contains("version")) (*data)["version"] = "4.0";
  (*data)["datasetReference"] = Json{{"byPath", Json{{"path", "../" + std::string(model_folder_name)}}}};
  core::atomic_write_json(definition, *data);
}

// ---- source package marker --------------------------------------------------------------

std::optional<SourcePbixMarker> ReportConverter::_source_pbix_marker(const fs::path& report_dir_in) {
  const fs::path report_dir = without_trailing_separator(report_dir_in);
  std::optional<fs::path> marker_file;
  for (const fs::path& candidate : {report_dir / "source_pbix.json", parent_of(report_dir) / "source_pbix.json"}) {
    if (exists_at(candidate)) {
      marker_file = candidate;
      break;
    }
  }
  if (!marker_file) return std::nullopt;
  const std::optional<Json> data = read_json_quietly(*marker_file);
  if (!data || !data->is_object()) return std::nullopt;
  const Json* path = core::find(*data, "path");
  if (path == nullptr || !path->is_string() || path->get<std::string>().empty()) return std::nullopt;
  fs::path package = path->get<std::string>();
  if (package.is_relative()) package = parent_of(*marker_file) / package;
  SourcePbixMarker marker;
  marker.source_pbix = core::resolve_path(package);
  const Json* prefix = core::find(*data, "reportPrefix");
  marker.report_prefix = (prefix != nullptr && prefix->is_string()) ? prefix->get<std::string>() : "Report";
  // The prefix decides where report entries go inside the next package: one
  // that leads out of the package makes the whole marker unusable.
  if (!core::is_plain_report_prefix(marker.report_prefix)) return std::nullopt;
  return marker;
}

void ReportConverter::_write_source_pbix_marker(const fs::path& target_dir, const SourcePbixMarker& marker) {
  Json document = Json::object();
  document["path"] = marker.source_pbix.string();
  document["reportPrefix"] = marker.report_prefix;
  core::atomic_write_json(target_dir / "source_pbix.json", document);
}

std::optional<SourcePbixMarker> ReportConverter::_copy_source_pbix_marker(
    const fs::path& source_dir, const fs::path& target_dir, const std::optional<fs::path>& fallback_source_pbix) {
  std::optional<SourcePbixMarker> marker = _source_pbix_marker(source_dir);
  // Converting a package, the marker names that package and nothing else: a
  // marker found beside an extraction that names another package came from
  // somewhere else and must not choose what the next build is based on.
  if (fallback_source_pbix) {
    const fs::path package = core::resolve_path(*fallback_source_pbix);
    if (!marker || marker->source_pbix != package) marker = SourcePbixMarker{package, "Report"};
  }
  if (!marker) return std::nullopt;
  _write_source_pbix_marker(target_dir, *marker);
  return marker;
}

bool ReportConverter::_should_preserve_source_datamodel(const fs::path& source_dir, const SourcePbixMarker& marker) {
  if (!_local_model_reference_from_definition(source_dir)) return false;
  return is_thick_pbix(marker.source_pbix);
}

}  // namespace ravok_object_model::io
