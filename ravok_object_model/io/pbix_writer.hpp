#pragma once
// Writing PBIR report folders into .pbix packages (ZIP containers in the Open
// Packaging Conventions layout Power BI Desktop opens): a new thin package,
// and the in-place replacement of the report inside an existing one.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/exceptions.hpp"

struct zip;

namespace ravok_object_model::io {

/// The default text of the "Version" part.
inline constexpr std::string_view PBIX_VERSION = "1.32";

/// The fresh "[Content_Types].xml" text without the DataModel override (no
/// byte-order mark).
extern const std::string PBIX_CONTENT_TYPES_XML;

/// The six generated parts of a new package, as the bytes stored.
struct PbixContent {
  std::string version;
  std::string content_types;
  std::string settings;
  std::string metadata;
  std::string connections;
  std::string security_bindings;

  bool operator==(const PbixContent&) const = default;
};

/// A report bound to a local semantic-model folder (definition.pbir
/// "byPath"), which cannot become a package's binary DataModel.
class PbixModelEmbeddingError : public core::ValueError {
public:
  explicit PbixModelEmbeddingError(const std::optional<std::string>& model_path = std::nullopt);
  const char* type_name() const noexcept override { return "PbixModelEmbeddingError"; }
};

struct PbixSaveOptions {
  /// The text of the "Version" part.
  std::string version = std::string(PBIX_VERSION);
};

struct ReplaceReportDefinitionOptions {
  /// Folder of the report inside the package; leading and trailing "/" are
  /// ignored, and "" puts the report at the top of the package.
  std::string report_prefix = "Report";
  /// Keep an embedded DataModel (and the content types as they are) even when
  /// Connections is regenerated, and accept a local model binding, which then
  /// gets the empty Connections form.
  bool preserve_existing_datamodel = false;
};

class PbixWriter {
public:
  PbixWriter() = delete;

  /// Writes a new thin package at `target_path`: Version, [Content_Types].xml,
  /// Settings, Metadata, Connections, SecurityBindings, then the report files
  /// under "Report/", every member deflated. Built in "<name>.tmp.<8 hex>"
  /// beside the target and renamed over it; on failure the target is as it
  /// was. Raises FileNotFoundError "Report directory not found: <absolute
  /// folder>", PbixModelEmbeddingError for a "byPath" binding (before any
  /// file or folder is touched), the containment ValueError ("definition_pbir",
  /// "report_file"). Returns `target_path` as passed.
  static std::filesystem::path save(const std::filesystem::path& source_report_dir,
                                    const std::filesystem::path& target_path,
                                    const PbixSaveOptions& options = {});

  /// Rewrites `source_pbix` in place so that its report entries are the
  /// packageable files of `source_report_dir` under the prefix. Every other
  /// entry keeps its stored bytes, position, compression method, timestamps,
  /// attributes and comment; of several entries sharing a name only the last
  /// is kept. When the folder has a definition.pbir, Connections is
  /// regenerated from it and, unless the DataModel is preserved, an embedded
  /// DataModel is dropped with its "/DataModel" content-type override. With
  /// the empty prefix a folder file named like a package part leaves that
  /// part as this rule decides (an extraction holds every package part beside
  /// the report).
  ///
  /// The new package is built in "<name>.tmp.<8 hex>" beside it and renamed
  /// over it; on any failure the package is unchanged and the temporary file
  /// gone. Raises FileNotFoundError "PBIX file not found: <path>" or "Report
  /// directory not found: <absolute folder>", PbixModelEmbeddingError for a
  /// "byPath" binding without preserve, the containment ValueError
  /// ("definition_pbir", "report_file"), ValueError for a package that is not
  /// a readable ZIP archive, and OSError for write failures. Returns
  /// `source_pbix` as passed.
  static std::filesystem::path replace_report_definition(
      const std::filesystem::path& source_pbix, const std::filesystem::path& source_report_dir,
      const ReplaceReportDefinitionOptions& options = {});

  // ---- pieces shared with the in-place replacement ---------------------------

  static PbixContent _generate_content(const std::filesystem::path& folder, std::string_view version);
  /// UTF-16LE without byte-order mark.
  static std::string _encode_utf16le(std::string_view text);
  static std::string _create_settings_json();
  /// With "CreatedFromRelease" from the local date now.
  static std::string _create_metadata_json();
  /// With "CreatedFromRelease" from `local_time` ("<year>.<month, 2 digits>").
  static std::string _create_metadata_json(const std::tm& local_time);
  /// The bound form for a definition.pbir with a connection string, else the
  /// empty form; PbixModelEmbeddingError for a "byPath" binding.
  static std::string _create_connections_json(const std::filesystem::path& folder);
  static std::string _create_content_types_xml(bool has_data_model = false);
  /// Adds (true) or removes (false) the "/DataModel" override of an existing
  /// document, leaving every other element; undecodable or malformed input
  /// gives the fresh document. Always starts with the UTF-8 byte-order mark.
  static std::string _patch_content_types_data_model(std::string_view content_types, bool has_data_model);
  static void _write_package(const std::filesystem::path& folder, const std::filesystem::path& target,
                             const PbixContent& content);
  static void _add_report_content(zip* archive, const std::filesystem::path& folder);
  static void _add_report_content_with_prefix(zip* archive, const std::filesystem::path& folder,
                                              std::string_view report_prefix);
};

}  // namespace ravok_object_model::io
