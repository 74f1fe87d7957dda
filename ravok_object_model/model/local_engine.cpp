#include "ravok_object_model/model/local_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::model {

namespace {

namespace fs = std::filesystem;

// No listener table and no process snapshot exist here.
class NoProcessTables final : public ProcessTables {
public:
  std::optional<std::int64_t> listening_pid(std::int64_t) override { return std::nullopt; }
  std::map<std::int64_t, std::int64_t> parent_pids() override { return {}; }
};

std::shared_ptr<ProcessTables>& tables_slot() {
  static std::shared_ptr<ProcessTables> slot = std::make_shared<NoProcessTables>();
  return slot;
}

// Strict UTF-16: an odd byte count or an unpaired surrogate fails.
std::optional<std::u32string> decode_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    const char32_t unit = big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const auto c0 = static_cast<unsigned char>(bytes[i + 2]);
      const auto c1 = static_cast<unsigned char>(bytes[i + 3]);
      const char32_t low = big_endian ? (c0 << 8 | c1) : (c1 << 8 | c0);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      out += unit;
    }
  }
  return out;
}

std::optional<std::u32string> decode_utf16_with_mark(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    return decode_utf16(bytes.substr(2), true);
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return decode_utf16(bytes.substr(2), false);
  }
  return decode_utf16(bytes, false);
}

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  if (!core::utf8_valid(bytes)) return std::nullopt;
  std::u32string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) out += core::utf8_next(bytes, pos);
  return out;
}

// The entries of `folder` whose name matches `name` ignoring case.
std::vector<fs::path> matching_children(const fs::path& folder, const std::string& name, bool want_dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    const bool is_dir = it->is_directory(kind_ec);
    if (kind_ec) continue;
    if (want_dir && !is_dir) continue;
    if (!name.empty() && core::ascii_lower(it->path().filename().string()) != name) continue;
    found.push_back(it->path());
  }
  return found;
}

}  // namespace

std::shared_ptr<ProcessTables> process_tables() { return std::atomic_load(&tables_slot()); }

void set_process_tables(std::shared_ptr<ProcessTables> tables) {
  if (!tables) tables = std::make_shared<NoProcessTables>();
  std::atomic_store(&tables_slot(), std::move(tables));
}

bool is_local_model(const std::optional<Json>& dataset_ref) {
  if (!dataset_ref || !dataset_ref->is_object() || dataset_ref->empty()) return false;
  const Json* by_path = core::find(*dataset_ref, "byPath");
  return by_path && core::py_truthy(*by_path);
}

std::optional<std::int64_t> parse_msmdsrv_port(std::u32string_view text) {
  while (!text.empty() && text.front() == U'\uFEFF') text.remove_prefix(1);
  while (!text.empty() && core::is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && core::is_space(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == U'+' || text.front() == U'-')) {
    negative = text.front() == U'-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char32_t c : text) {
    if (c < U'0' || c > U'9') return std::nullopt;
    value = value * 10 + static_cast<std::int64_t>(c - U'0');
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> read_port_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  for (const auto& text : {decode_utf16(bytes, false), decode_utf16_with_mark(bytes), decode_utf8(bytes)}) {
    if (!text) continue;
    if (auto port = parse_msmdsrv_port(*text)) return port;
  }
  return std::nullopt;
}

std::optional<fs::path> default_workspaces_root() {
  const char* local = std::getenv("LOCALAPPDATA");
  if (!local || !*local) return std::nullopt;
  return fs::path(local) / "Microsoft" / "Power BI Desktop" / "AnalysisServicesWorkspaces";
}

std::vector<std::int64_t> discover_as_ports(const std::optional<fs::path>& workspaces_root) {
  const auto root = workspaces_root ? workspaces_root : default_workspaces_root();
  std::error_code ec;
  if (!root || !fs::exists(*root, ec) || ec) return {};
  std::vector<fs::path> matches;
  for (const fs::path& workspace : matching_children(*root, "", true)) {
    for (const fs::path& data : matching_children(workspace, "data", true)) {
      for (const fs::path& file : matching_children(data, "msmdsrv.port.txt", false)) matches.push_back(file);
    }
  }
  std::sort(matches.begin(), matches.end(), [](const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const fs::path& x, const fs::path& y) {
      return core::ascii_lower(x.string()) < core::ascii_lower(y.string());
    });
  });
  std::vector<std::int64_t> ports;
  for (const fs::path& file : matches) {
    const auto port = read_port_file(file);
    if (port && std::find(ports.begin(), ports.end(), *port) == ports.end()) ports.push_back(*port);
  }
  return ports;
}

std::optional<std::int64_t> port_owned_by_desktop(const std::vector<std::int64_t>& ports, std::int64_t desktop_pid) {
  if (ports.empty()) return std::nullopt;
  const auto tables = process_tables();
  std::optional<std::map<std::int64_t, std::int64_t>> parents;
  for (const std::int64_t port : ports) {
    const auto listener = tables->listening_pid(port);
    if (!listener) continue;
    if (!parents) parents = tables->parent_pids();
    const auto it = parents->find(*listener);
    if (it != parents->end() && it->second == desktop_pid) return port;
  }
  return std::nullopt;
}

}  // namespace ravok_object_model::model
