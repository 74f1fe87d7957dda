#pragma once
// Writing PBIR report folders into .pbix packages (ZIP containers in the Open
// Packaging Conventions layout Power BI Desktop opens): a new thin package,
// and the in-place replacement of the report inside an existing one.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"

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

  /// Rewrites `source_pbix` in place so that its report entries (those under
  /// the prefix; with the empty prefix those under "definition/" and
  /// "StaticResources/") are the packageable files of `source_report_dir`.
  /// Only what changed is touched: a report entry whose file is unchanged,
  /// and every entry outside the report, keeps its stored bytes, position,
  /// compression method, timestamps, attributes and comment; an edited file
  /// replaces its entry in place (stored entries stay stored); a file no
  /// longer in the folder loses its entry; new files are appended, deflated
  /// and dated by their modification times. Of several entries sharing a
  /// name only the last is kept. Never packaged: ".ravok_clean.json",
  /// "definition.pbir" and ".platform" at any depth, "source_pbix.json" at the
  /// top, and anything under a component starting with ".pbi". With the
  /// empty prefix a folder file named like an entry outside the report
  /// leaves that entry to the rules here (an extraction holds every package
  /// part beside the report).
  ///
  /// When the folder has a definition.pbir, Connections is regenerated from
  /// it (appended after the kept entries) and, unless the DataModel is
  /// preserved, an embedded DataModel is dropped and "[Content_Types].xml"
  /// loses its "/DataModel" override in place (or a fresh one is appended
  /// when the package had none). Without definition.pbir, Connections,
  /// DataModel and the content types stay as they are.
  ///
  /// The new package is built in "<name>.tmp.<8 hex>" beside it and renamed
  /// over it; on any failure the package is unchanged and the temporary file
  /// gone. Raises FileNotFoundError "PBIX file not found: <path>" or "Report
  /// directory not found: <absolute folder>", PbixModelEmbeddingError for a
  /// "byPath" binding without preserve (before any archive is opened), the
  /// containment ValueError ("definition_pbir", "report_file"), ValueError
  /// for a package that is not a readable ZIP archive, and OSError for write
  /// failures. Returns `source_pbix` as passed.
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
