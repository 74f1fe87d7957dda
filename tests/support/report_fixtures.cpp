#include "support/report_fixtures.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "support/test_support.hpp"

namespace ravok_test {

namespace {

Json title_objects(const std::string& title) {
  return Json{{"title", Json::array({Json{{"properties",
                                           Json{{"text", Json{{"expr", Json{{"Literal", Json{{"Value", title}}}}}}}}}}})}};
}

std::uint32_t crc32_of(const std::string& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : data) crc = table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

struct ZipDiscard {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};

}  // namespace

void write_json(const fs::path& path, const Json& value) { write_file(path, value.dump(2)); }

void write_report(const fs::path& report_dir, const ReportSpec& spec) {
  const fs::path definition = report_dir / "definition";
  write_json(definition / "report.json", Json{{"$schema", "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/report/1.0.0/schema.json"},
                                               {"themeCollection", Json::object()}});
  write_json(definition / "version.json", Json{{"version", "2.0.0"}});
  fs::create_directories(definition / "pages");
  if (spec.page_order) {
    Json order = Json::array();
    for (const std::string& name : *spec.page_order) order.push_back(name);
    write_json(definition / "pages" / "pages.json", Json{{"pageOrder", order}});
  }
  for (const PageSpec& page : spec.pages) {
    const fs::path page_dir = definition / "pages" / page.folder;
    Json data = Json{{"name", page.name}};
    if (page.display_name) data["displayName"] = *page.display_name;
    data["displayOption"] = "FitToPage";
    if (page.hidden) data["visibility"] = "HiddenInViewMode";
    write_json(page_dir / "page.json", data);
    for (const VisualSpec& visual : page.visuals) {
      Json v = Json{{"name", visual.name}, {"position", Json{{"x", 0}, {"y", 0}, {"z", visual.z}}}};
      Json inner = Json{{"visualType", visual.type}};
      if (visual.title) inner["visualContainerObjects"] = title_objects(*visual.title);
      v["visual"] = inner;
      write_json(page_dir / "visuals" / visual.folder / "visual.json", v);
    }
  }
  for (const BookmarkSpec& bookmark : spec.bookmarks)
    write_json(definition / "bookmarks" / (bookmark.file_stem + ".bookmark.json"),
               Json{{"name", bookmark.name}, {"displayName", bookmark.display_name}});
  if (!spec.bookmarks.empty()) write_json(definition / "bookmarks" / "bookmarks.json", Json{{"items", Json::array()}});
  if (spec.platform)
    write_json(report_dir / ".platform", Json{{"metadata", Json{{"type", "Report"}, {"displayName", "Sales"}}}});
  if (spec.definition_pbir)
    write_json(report_dir / "definition.pbir",
               Json{{"version", "4.0"}, {"datasetReference", Json{{"byPath", Json{{"path", "../Sales.SemanticModel"}}}}}});
}

ReportSpec sample_report_spec() {
  ReportSpec spec;
  spec.pages = {
      PageSpec{"a1b2c3d4e5", "a1b2c3d4e5", "Sales Overview", false,
               {VisualSpec{"v1", "v1", "card", "'Total Sales'", 2}, VisualSpec{"v2.Visual", "v2", "tableEx", std::nullopt, 1}}},
      PageSpec{"Regional Detail.Page", "f6e5d4c3b2", "Regional Detail", false,
               {VisualSpec{"Sales Map-Visual", "abcdef123456", "map", "\"Map of Sales\"", 0}}},
      PageSpec{"hidden0001", "hidden0001", "Tooltip Page", true, {}},
  };
  spec.page_order = std::vector<std::string>{"f6e5d4c3b2", "a1b2c3d4e5"};
  spec.bookmarks = {BookmarkSpec{"bm1", "Bookmark1a2b", "Start View"}, BookmarkSpec{"bm2", "Bookmark3c4d", "Drilled In"}};
  return spec;
}

void write_legacy_report(const fs::path& report_dir) {
  write_json(report_dir / "report.json",
             Json{{"config", "{}"}, {"sections", Json::array({Json{{"name", "ReportSection"}}})}});
}

void write_zip(const fs::path& path, const std::vector<ZipEntrySpec>& entries) {
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> z(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!z) throw std::runtime_error("cannot create " + path.string());
  for (const ZipEntrySpec& entry : entries) {
    zip_source_t* source = zip_source_buffer(z.get(), entry.data.data(), entry.data.size(), 0);
    zip_int64_t index = zip_file_add(z.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      throw std::runtime_error(std::string("cannot add ") + entry.name + ": " + zip_strerror(z.get()));
    }
    zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(index), entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    zip_file_set_mtime(z.get(), static_cast<zip_uint64_t>(index), entry.mtime, 0);
  }
  if (zip_close(z.get()) != 0) throw std::runtime_error(std::string("cannot write zip: ") + zip_strerror(z.get()));
  z.release();
}

void write_raw_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  std::string central;
  for (const auto& [name, data] : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32_of(data);
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(data.size()));
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);
    out += name;
    out += data;
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(data.size()));
    put32(central, static_cast<std::uint32_t>(data.size()));
    put16(central, static_cast<std::uint16_t>(name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += name;
  }
  const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  write_file(path, out);
}

std::vector<ZipEntrySpec> desktop_package_entries(const fs::path& report_dir) {
  std::vector<ZipEntrySpec> entries = {
      {"Version", utf16le("1.28"), true, 1'700'000'000},
      {"[Content_Types].xml",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"json\" ContentType=\"\" /><Override PartName=\"/Version\" ContentType=\"\" />"
       "<Override PartName=\"/DataModel\" ContentType=\"\" /></Types>",
       false, 1'700'000'010},
      {"DataModel", std::string(4096, '\x07') + "ABF-binary", true, 1'700'000'020},
      {"DiagramLayout", utf16le("{\"version\":\"1.1.0\"}"), false, 1'700'000'030},
  };
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(report_dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = entry.path().lexically_relative(report_dir).generic_string();
    const std::string leaf = entry.path().filename().string();
    if (leaf == ".platform" || leaf == "definition.pbir") continue;
    files.emplace_back(rel, entry.path());
  }
  std::sort(files.begin(), files.end());
  std::time_t stamp = 1'700'000'100;
  for (const auto& [rel, path] : files) entries.push_back({"Report/" + rel, read_file(path), false, stamp += 10});
  entries.push_back({"Settings", utf16le("{\"Version\":4}"), false, 1'700'000'500});
  entries.push_back({"Metadata", utf16le("{\"Version\":5}"), true, 1'700'000'510});
  entries.push_back({"SecurityBindings", "", false, 1'700'000'520});
  entries.push_back({"Connections", "{\"Version\":1,\"Connections\":[]}", false, 1'700'000'530});
  return entries;
}

std::vector<ZipEntryInfo> read_zip(const fs::path& path) {
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> z(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!z) throw std::runtime_error("cannot open " + path.string());
  std::vector<ZipEntryInfo> out;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(z.get(), index, 0, &st);
    ZipEntryInfo info;
    info.name = st.name;
    info.method = st.comp_method;
    info.mtime = st.mtime;
    info.crc = st.crc;
    zip_file_get_external_attributes(z.get(), index, 0, &info.opsys, &info.attributes);
    for (zip_flags_t flags : {zip_flags_t{0}, zip_flags_t{ZIP_FL_COMPRESSED}}) {
      zip_file_t* f = zip_fopen_index(z.get(), index, flags);
      if (f == nullptr) throw std::runtime_error("cannot read " + info.name);
      std::string data;
      char buf[8192];
      zip_int64_t n;
      while ((n = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
      zip_fclose(f);
      (flags == 0 ? info.data : info.raw) = std::move(data);
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> tree_files(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files.emplace_back(entry.path().lexically_relative(root).generic_string(), read_file(entry.path()));
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace ravok_test
