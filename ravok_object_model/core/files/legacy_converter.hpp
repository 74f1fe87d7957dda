#pragma once
// Telling legacy (pre-PBIR) reports from PBIR ones, and the errors raised when
// the object model meets a report it cannot read. The object model reads PBIR
// only; conversion lives elsewhere.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// A report folder in the legacy single-file layout. Not a RavokError and not
/// a ValueError. The message names the report (or "<Report>" in the convert
/// command when no name is given) and tells how to convert it; its first blank
/// line separates the summary from the instructions.
class LegacyFormatError : public Exception {
public:
  static constexpr std::string_view DOCS_URL =
      "https://learn.microsoft.com/en-us/power-bi/developer/projects/projects-report";

  /// An empty name counts as none.
  explicit LegacyFormatError(std::optional<std::string> report_name = std::nullopt);
  const char* type_name() const noexcept override { return "LegacyFormatError"; }

  std::optional<std::string> report_name;
};

/// A .pbix package that holds no PBIR report metadata. Not a RavokError and
/// not a ValueError. The message starts "'<name>.pbix' is not based on PBIR
/// metadata." ("This PBIX is not based on PBIR metadata." without a name).
class LegacyPbixError : public Exception {
public:
  static constexpr std::string_view DOCS_URL =
      "https://learn.microsoft.com/en-us/power-bi/create-reports/desktop-power-bi-projects";

  explicit LegacyPbixError(std::optional<std::string> report_name = std::nullopt);
  const char* type_name() const noexcept override { return "LegacyPbixError"; }

  std::optional<std::string> report_name;
};

/// A .pbix package that carries its semantic model as a binary "DataModel"
/// entry, which nothing but Power BI Desktop can turn into a project. Not a
/// RavokError and not a ValueError; no documentation address.
class ThickPbixError : public Exception {
public:
  explicit ThickPbixError(std::optional<std::string> report_name = std::nullopt);
  const char* type_name() const noexcept override { return "ThickPbixError"; }

  std::optional<std::string> report_name;
};

/// True when the file is a ZIP archive with a "Report/Layout" entry (leading
/// "/" ignored) whose bytes are valid UTF-16LE. Never raises.
bool detect_legacy_pbix(const std::filesystem::path& pbix_path);

/// True for a path whose extension is ".pbix" in any case and whose archive
/// lists a "DataModel" entry (leading "/" ignored). Never raises; reads no
/// entry content.
bool detect_thick_pbix(const std::filesystem::path& pbix_path);

/// True when the file holds a JSON object with "sections" and a "config"
/// string that is one JSON text. Never raises.
bool detect_legacy_json(const std::filesystem::path& json_path);

/// True when the folder exists, its `definition` folder (or the folder itself
/// without one) has no `pages`, and its report.json (in `definition`, else at
/// the top) holds "sections" at the top level. A report.json that cannot be
/// read or parsed gives false; failures of the existence tests pass on.
bool detect_legacy_report_dir(const std::optional<std::filesystem::path>& report_dir);

/// Raises LegacyFormatError for a legacy folder: named `report_name` when it
/// is given and not empty, else after the folder (its ".Report" suffix
/// dropped, since the message spells the folder as "<name>.Report").
void check_pbir_format(const std::filesystem::path& report_dir,
                       const std::optional<std::string>& report_name = std::nullopt);

/// The legacy folder conversion with no target folder: the driver's result
/// and failures unchanged. Its body lives with the driver in `legacy/`, so
/// detection never depends on conversion code.
Json convert_legacy_report_dir(const std::filesystem::path& input_dir, const std::filesystem::path& output_dir);

/// Whole-PBIX conversions need converter components that are not part of the
/// system: both always raise RuntimeError, caused by the failed look-up of the
/// component, and touch no file.
void convert_legacy_pbix_to_pbir(const std::filesystem::path& pbix_path,
                                 const std::filesystem::path& output_dir,
                                 const std::string& report_name);
void convert_pbir_to_legacy_pbix(const std::filesystem::path& report_dir,
                                 const std::filesystem::path& output_pbix);

}  // namespace ravok_object_model::core
