#pragma once
// Writing PBIR report folders into .pbix packages (ZIP containers in the Open
// Packaging Conventions layout Power BI Desktop opens).

#include <filesystem>
#include <string>

namespace ravok_object_model::io {

struct ReplaceReportDefinitionOptions {
  /// Folder of the report inside the package; leading and trailing "/" are
  /// ignored, and "" puts the report at the top of the package.
  std::string report_prefix = "Report";
  /// Keep an embedded DataModel (and the content types as they are).
  bool preserve_existing_datamodel = false;
};

class PbixWriter {
public:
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
  /// leaves that entry as it was (an extraction holds every package part
  /// beside the report).
  ///
  /// The package's Connections and DataModel stay as they are.
  ///
  /// The new package is built in "<name>.tmp.<8 hex>" beside it and renamed
  /// over it; on any failure the package is unchanged and the temporary file
  /// gone. Raises FileNotFoundError "PBIX file not found: <path>" or "Report
  /// directory not found: <absolute folder>", ValueError "report_file must
  /// stay inside <folder>: <file>" for a file resolving outside the folder,
  /// ValueError for a package that is not a readable ZIP archive, and OSError
  /// for write failures. Returns `source_pbix` as passed.
  static std::filesystem::path replace_report_definition(
      const std::filesystem::path& source_pbix, const std::filesystem::path& source_report_dir,
      const ReplaceReportDefinitionOptions& options = {});
};

}  // namespace ravok_object_model::io
