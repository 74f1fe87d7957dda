#include "ravok_object_model/integrations/fabric_rest/definition.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::integrations::fabric_rest {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const std::set<std::string, std::less<>> EXCLUDED_NAMES{".gitignore", ".DS_Store", "Thumbs.db"};
const std::set<std::string, std::less<>> EXCLUDED_DIRS{".git", ".pbi", "__pycache__"};

int sextet(char c) {
  std::size_t pos = ALPHABET.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

fs::path resolved(const fs::path& path) {
  try {
    return fs::weakly_canonical(fs::absolute(path));
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
}

bool contains(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    // A trailing separator gives an empty last component; it adds nothing.
    if (r->empty() && std::next(r) == root.end()) return true;
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

void write_bytes(const fs::path& destination, const std::string& bytes) {
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) core::raise_os_error(errno ? errno : EIO, destination);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) core::raise_os_error(errno ? errno : EIO, destination);
}

std::string read_bytes(const fs::path& source) {
  std::ifstream in(source, std::ios::binary);
  if (!in) core::raise_os_error(errno ? errno : EIO, source);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) core::raise_os_error(EIO, source);
  return buffer.str();
}

[[noreturn]] void incomplete(const Json& part) {
  throw FabricRestError("The service returned an incomplete definition part: " + core::py_literal(part));
}

}  // namespace

std::string base64_decode(std::string_view text) {
  std::size_t data_end = std::min(text.find('='), text.size());
  for (std::size_t i = 0; i < data_end; ++i) {
    if (sextet(text[i]) < 0) {
      throw core::ValueError("Only base64 data is allowed (bad character at position " + std::to_string(i) + ")");
    }
  }
  std::size_t pads = 0;
  for (std::size_t i = data_end; i < text.size(); ++i) {
    if (text[i] != '=') {
      throw core::ValueError(sextet(text[i]) >= 0 ? "Excess data after padding"
                                                  : "Only base64 data is allowed (bad character at position " +
                                                        std::to_string(i) + ")");
    }
    ++pads;
  }
  std::size_t tail = data_end % 4;
  std::size_t wanted = tail == 0 ? 0 : 4 - tail;
  if (tail == 1 || pads != wanted) throw core::ValueError("Incorrect padding");
  std::string out;
  out.reserve(data_end / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    buffer = (buffer << 6) | static_cast<unsigned>(sextet(text[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::vector<fs::path> parts_to_disk(const Json& definition, const fs::path& target_dir) {
  try {
    fs::create_directories(target_dir);
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  fs::path root = resolved(target_dir);
  std::vector<fs::path> written;
  const Json* parts = definition.is_object() && definition.contains("parts") ? &definition.at("parts") : nullptr;
  if (!parts || parts->is_null()) return written;
  if (!parts->is_array()) incomplete(*parts);
  for (const Json& part : *parts) {
    if (!part.is_object()) incomplete(part);
    auto path_it = part.find("path");
    auto payload_it = part.find("payload");
    if (path_it == part.end() || !path_it->is_string() || path_it->get_ref<const std::string&>().empty() ||
        payload_it == part.end() || !payload_it->is_string()) {
      incomplete(part);
    }
    const std::string& path = path_it->get_ref<const std::string&>();
    fs::path destination = resolved(target_dir / fs::path(path));
    if (!contains(root, destination)) {
      throw FabricRestError("Definition part '" + path + "' escapes the output directory.");
    }
    std::string bytes;
    try {
      bytes = base64_decode(payload_it->get_ref<const std::string&>());
    } catch (const core::ValueError& error) {
      FabricRestError failure("Definition part '" + path + "' is not valid base64: " + error.message());
      failure.set_cause(std::current_exception());
      throw failure;
    }
    try {
      fs::create_directories(destination.parent_path());
    } catch (const fs::filesystem_error& error) {
      core::raise_filesystem_error(error);
    }
    write_bytes(destination, bytes);
    written.push_back(destination);
  }
  return written;
}

Json disk_to_parts(const fs::path& source_dir) {
  std::error_code ec;
  if (!fs::is_directory(source_dir, ec)) {
    throw FabricRestError("Definition folder '" + source_dir.string() + "' does not exist.");
  }
  std::vector<fs::path> entries;
  fs::recursive_directory_iterator it(source_dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    entries.push_back(fs::path(it->path()).lexically_relative(source_dir));
  }
  // Component by component, so "a/x" sorts before "a.txt".
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
  });
  Json parts = Json::array();
  for (const fs::path& relative : entries) {
    fs::path full = source_dir / relative;
    if (!fs::is_regular_file(full, ec)) continue;
    if (EXCLUDED_NAMES.count(relative.filename().native())) continue;
    bool excluded = std::any_of(relative.begin(), relative.end(),
                                [](const fs::path& part) { return EXCLUDED_DIRS.count(part.native()) > 0; });
    if (excluded) continue;
    Json part = Json::object();
    part["path"] = relative.generic_string();
    part["payload"] = base64_encode(read_bytes(full));
    part["payloadType"] = std::string(PAYLOAD_TYPE);
    parts.push_back(std::move(part));
  }
  if (parts.empty()) {
    throw FabricRestError("Definition folder '" + source_dir.string() + "' contains no files to publish.");
  }
  Json definition = Json::object();
  definition["parts"] = std::move(parts);
  return definition;
}

}  // namespace ravok_object_model::integrations::fabric_rest
