#include "ravok_object_model/core/files/zip_support.hpp"
#include "ravok_object_model/core/files/legacy_converter.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::core {

namespace {

std::optional<std::string> non_empty(std::optional<std::string> name) {
  if (name && name->empty()) return std::nullopt;
  return name;
}

std::string legacy_format_message(const std::optional<std::string>& report_name) {
  const bool named = report_name && !report_name->empty();
  const std::string name = named ? *report_name : "<Report>";
  const std::string header = named ? "'" + name + "' uses the legacy report format."
                                   : "This report uses the legacy report format.";
  const std::string command =
      "ravok convert \"" + name + ".Report\" --format pbir --name \"" + name + "-PBIR\"";
  return header + " The legacy format is deprecated as of June 2026; PBIR is the only\n"
         "report format Microsoft supports going forward, and the only one this tool reads.\n"
         "\n"
         "Convert it to PBIR with one command:\n"
         "  " + command + "\n"
         "  (or add --force instead of --name to upgrade it in place)\n"
         "\n"
         "(Or in Power BI Desktop: File > Options > Preview features > enable 'Store reports\n"
         "using enhanced metadata format (PBIR)', then save.)\n"
         "\n"
         "Learn more: " + std::string(LegacyFormatError::DOCS_URL);
}

std::string legacy_pbix_message(const std::optional<std::string>& report_name) {
  const bool named = report_name && !report_name->empty();
  const std::string header = named ? "'" + *report_name + ".pbix' is not based on PBIR metadata."
                                   : "This PBIX is not based on PBIR metadata.";
  return header + " ravok can only inspect PBIX files that contain PBIR report JSON.\n"
         "\n"
         "To use this report with ravok:\n"
         "  1. Open the .pbix file in Power BI Desktop\n"
         "  2. File > Save As > select 'Power BI Project (.pbip)'\n"
         "  3. Use the generated .Report folder or .pbip project with ravok\n"
         "\n"
         "Learn more: " + std::string(LegacyPbixError::DOCS_URL);
}

std::string thick_pbix_message(const std::optional<std::string>& report_name) {
  const bool named = report_name && !report_name->empty();
  const std::string header = named ? "'" + *report_name + "' is a thick PBIX (contains embedded data model)."
                                   : "This is a thick PBIX file (contains embedded data model).";
  return header + "\n"
         "\n"
         "Thick PBIX files contain a binary ABF semantic model that cannot be\n"
         "programmatically converted. To convert:\n"
         "  1. Open the .pbix file in Power BI Desktop\n"
         "  2. File > Save As > select 'Power BI Project (.pbip)'\n"
         "  3. This creates both .Report and .SemanticModel folders\n"
         "\n"
         "Tip: Use 'ravok open' to open the PBIX file directly.";
}

// No converter component ships with the system, so the look-up always fails;
// the failure becomes the cause of the caller's error.
[[noreturn]] void refuse_missing_converter(const std::string& component, const std::string& message) {
  RuntimeError error(message);
  error.set_cause(std::make_exception_ptr(LookupError("no converter component named '" + component + "'")));
  throw error;
}

bool is_utf16le(const std::string& bytes) {
  if (bytes.size() % 2 != 0) return false;
  bool expect_low = false;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    unsigned unit = static_cast<unsigned char>(bytes[i]) |
                    (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (expect_low) {
      if (!low) return false;
      expect_low = false;
    } else if (low) {
      return false;
    } else if (high) {
      expect_low = true;
    }
  }
  return !expect_low;
}

std::optional<std::string> read_entry(zip_t* archive, zip_uint64_t index) {
  ZipFilePtr file(zip_api().zip_fopen_index(archive, index, 0));
  if (!file) return std::nullopt;
  std::string data;
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_api().zip_fread(file.get(), buf, sizeof buf);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// Walks the archive's entries in directory order and asks `decides` about
// each one whose name, without leading "/", is `wanted`. Any archive failure
// answers false.
template <typename Decide>
bool any_entry_named(const fs::path& pbix_path, std::string_view wanted, Decide decides) try {
  int error = 0;
  ZipPtr archive(zip_api().zip_open(pbix_path.c_str(), ZIP_RDONLY, &error));
  if (!archive) return false;
  zip_int64_t count = zip_api().zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_api().zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (raw == nullptr) return false;
    std::string_view name(raw);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name == wanted && decides(archive.get(), static_cast<zip_uint64_t>(i))) return true;
  }
  return false;
} catch (const std::exception&) {
  return false;
}

bool holds_sections(const Json& value) {
  if (value.is_object()) return value.contains("sections");
  if (value.is_array()) {
    for (const Json& item : value)
      if (item.is_string() && item.get_ref<const std::string&>() == "sections") return true;
    return false;
  }
  if (value.is_string()) return value.get_ref<const std::string&>().find("sections") != std::string::npos;
  return false;
}

}  // namespace

LegacyFormatError::LegacyFormatError(std::optional<std::string> name)
    : Exception(legacy_format_message(name)), report_name(std::move(name)) {}

LegacyPbixError::LegacyPbixError(std::optional<std::string> name)
    : Exception(legacy_pbix_message(name)), report_name(std::move(name)) {}

ThickPbixError::ThickPbixError(std::optional<std::string> name)
    : Exception(thick_pbix_message(name)), report_name(std::move(name)) {}

bool detect_thick_pbix(const fs::path& pbix_path) try {
  if (to_lower(pbix_path.extension().string()) != ".pbix") return false;
  return any_entry_named(pbix_path, "DataModel", [](zip_t*, zip_uint64_t) { return true; });
} catch (const std::exception&) {
  return false;
}

bool detect_legacy_json(const fs::path& json_path) try {
  const Json report = read_json_file(json_path);
  if (!report.is_object() || !report.contains("sections")) return false;
  const auto config = report.find("config");
  if (config == report.end() || !config->is_string()) return false;
  ParseJsonOptions lenient;
  lenient.allow_non_finite = true;
  (void)parse_json(config->get_ref<const std::string&>(), lenient);
  return true;
} catch (const std::exception&) {
  return false;
}

void convert_legacy_pbix_to_pbir(const fs::path&, const fs::path&, const std::string&) {
  refuse_missing_converter("pbix_legacy_to_pbir",
                           "Legacy PBIX conversion requires the optional legacy converter modules "
                           "(`pbix_legacy_to_pbir`). They are not bundled with `ravok-object-model`.");
}

void convert_pbir_to_legacy_pbix(const fs::path&, const fs::path&) {
  refuse_missing_converter("pbir_to_pbix_legacy",
                           "PBIR -> legacy PBIX conversion requires the optional legacy converter modules "
                           "(`pbir_to_pbix_legacy`). They are not bundled with `ravok-object-model`.");
}

bool detect_legacy_pbix(const fs::path& pbix_path) {
  return any_entry_named(pbix_path, "Report/Layout", [](zip_t* archive, zip_uint64_t index) {
    std::optional<std::string> bytes = read_entry(archive, index);
    if (!bytes) throw std::runtime_error("unreadable entry");
    return is_utf16le(*bytes);
  });
}

bool detect_legacy_report_dir(const std::optional<fs::path>& report_dir) try {
  if (!report_dir || !fs::exists(*report_dir)) return false;
  const fs::path definition = *report_dir / "definition";
  const fs::path base = fs::exists(definition) ? definition : *report_dir;
  if (fs::exists(base / "pages")) return false;
  fs::path report_file = base / "report.json";
  if (!fs::exists(report_file)) report_file = *report_dir / "report.json";
  if (!fs::exists(report_file)) return false;
  try {
    return holds_sections(read_json_file(report_file));
  } catch (const Exception&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
} catch (const fs::filesystem_error& error) {
  raise_filesystem_error(error);
}

void check_pbir_format(const fs::path& report_dir, const std::optional<std::string>& report_name) {
  if (!detect_legacy_report_dir(report_dir)) return;
  std::optional<std::string> name = non_empty(report_name);
  if (!name) {
    fs::path folder = report_dir;
    if (!folder.has_filename()) folder = folder.parent_path();
    std::string last = folder.filename().string();
    if (ends_with(last, ".Report")) last.resize(last.size() - 7);
    name = last;
  }
  throw LegacyFormatError(name);
}

}  // namespace ravok_object_model::core
