#pragma once
// Conversion of a report between its three containers: a PBIR folder, a PBIP
// project (folder plus ".pbip" file) and a PBIX package. Folder targets are
// built complete under a sibling staging name and swapped in with renames,
// rolled back on any failure; package targets are built in a staging file
// beside the target and renamed over it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"

struct zip;

namespace ravok_object_model::io {

/// The "$schema" written into definition.pbir (definitionProperties 2.0.0).
inline constexpr std::string_view DEFINITION_PBIR_SCHEMA =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definitionProperties/2.0.0/schema.json";

/// The suffixes of the names a conversion reserves beside its target.
inline constexpr std::string_view CONVERT_STAGE_SUFFIX = ".ravok-convert-stage";
inline constexpr std::string_view CONVERT_BACKUP_SUFFIX = ".ravok-convert-backup";

struct ConversionResult {
  /// False only for the refusal of a thick package.
  bool success = false;
  /// As the caller passed it.
  std::string source_format;
  /// Lower case.
  std::string target_format;
  /// As the caller passed it.
  std::filesystem::path target_path;
  /// True only when the conversion was refused because the package is thick.
  bool is_thick_pbix = false;

  bool operator==(const ConversionResult&) const = default;
};

/// Which package a report folder came from ("source_pbix.json"), and the
/// archive folder holding the report inside it.
struct SourcePbixMarker {
  /// Absolute once read or written here.
  std::filesystem::path source_pbix;
  std::string report_prefix = "Report";

  bool operator==(const SourcePbixMarker&) const = default;
};

/// A package holds no member of the name asked for. Message: "There is no
/// item named '<name>' in the archive".
class PbixMemberNotFoundError : public core::KeyError {
public:
  explicit PbixMemberNotFoundError(std::string member_name);
  const char* type_name() const noexcept override { return "KeyError"; }
  const std::string& member_name() const noexcept { return member_name_; }

private:
  std::string member_name_;
};

struct ConvertOptions {
  /// "pbir", "pbip" or "pbix", compared exactly; only "pbix" changes anything.
  std::string source_format = "pbir";
  /// The source package, for the thick test and as a converted folder's
  /// provenance.
  std::optional<std::filesystem::path> pbix_source_path;
  /// Allows replacing a semantic-model folder that already exists beside the
  /// target.
  bool overwrite_existing_model = false;
};

class ReportConverter {
public:
  ReportConverter() = delete;

  /// Converts the report folder `source_dir` into `target_format` ("pbir",
  /// "pbip" or "pbix", any case) at `target_path` (a ".Report" folder, or the
  /// ".pbix" file). Raises ValueError "Invalid format '<format>'. Must be
  /// pbir, pbip, or pbix" before touching anything; FileExistsError "Target
  /// semantic model already exists: <path>. Use --force to overwrite it." when
  /// a model folder beside the target would be replaced without
  /// `overwrite_existing_model`; ValueError when one of the two folders lies
  /// inside the other; ValueError "Could not extract connection info from
  /// PBIX - ..." for a package source without a connection. On any failure a
  /// folder target and its model folder are as they were, and a package
  /// target is untouched.
  static ConversionResult convert(const std::filesystem::path& source_dir,
                                  const std::filesystem::path& target_path, std::string_view target_format,
                                  const ConvertOptions& options = {});

  /// Removes a folder tree (not following a link to a folder), ignoring every
  /// error on the way, or a file or link; a missing path is no error.
  static void _remove_path(const std::filesystem::path& path);

  // ---- package inspection -----------------------------------------------------

  /// The index of the member stored last whose name, less leading "/",
  /// equals `member_name`; PbixMemberNotFoundError when none does.
  static std::uint64_t _find_pbix_member(zip* archive, std::string_view member_name);
  /// The decompressed bytes of a member. Every failure passes.
  static std::string _read_pbix_member(const std::filesystem::path& pbix_path, std::string_view member_name);
  /// True when the package holds a "DataModel" member; false for a missing
  /// file, a file that is no ZIP archive, or no such member.
  static bool is_thick_pbix(const std::filesystem::path& pbix_path);

  // ---- definition.pbir upkeep --------------------------------------------------------

  /// For a "pbix" source: makes sure `target_dir`/definition.pbir holds a
  /// connection, writing one from the connection found for `source_dir` when
  /// needed; false when none can be found. True at once for other sources.
  static bool ensure_definition_pbir(const std::filesystem::path& target_dir, std::string_view source_format,
                                     const std::filesystem::path& source_dir);
  /// The "byPath" "path" of definition.pbir as text, or none.
  static std::optional<std::string> _local_model_reference_from_definition(const std::filesystem::path& report_dir);
  /// The existing folder that reference names (relative to `report_dir`).
  static std::optional<std::filesystem::path> _local_model_path_from_definition(
      const std::filesystem::path& report_dir);
  /// Points definition.pbir at "../<model_folder_name>" by path.
  static void _write_local_model_reference(const std::filesystem::path& report_dir,
                                           std::string_view model_folder_name);

  // ---- source package marker ---------------------------------------------------------

  /// The marker in `report_dir`, else in its parent; none when neither is
  /// usable.
  static std::optional<SourcePbixMarker> _source_pbix_marker(const std::filesystem::path& report_dir);
  static void _write_source_pbix_marker(const std::filesystem::path& target_dir, const SourcePbixMarker& marker);
  /// Writes the marker of `source_dir` (or one for `fallback_source_pbix`)
  /// into `target_dir`.
  static std::optional<SourcePbixMarker> _copy_source_pbix_marker(
      const std::filesystem::path& source_dir, const std::filesystem::path& target_dir,
      const std::optional<std::filesystem::path>& fallback_source_pbix = std::nullopt);
  /// True when the report refers to its model by path and the marker's
  /// package is thick.
  static bool _should_preserve_source_datamodel(const std::filesystem::path& source_dir,
                                                const SourcePbixMarker& marker);

  /// Called with the name of each stage a conversion passes ("stage_copied",
  /// "staged", "report_swapped", "model_swapped", "package_built"), so that
  /// tests can make a conversion fail there. Returns the previous one.
  using StageHook = std::function<void(std::string_view stage)>;
  static StageHook _set_stage_hook(StageHook hook);
};

}  // namespace ravok_object_model::io
