#include "ravok_object_model/io/connection.hpp"

#include <unicode/unistr.h>

#include <cstdint>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io {

namespace {

bool is_set(const std::optional<std::string>& value) { return value && !value->empty(); }

// Connection-string rules: a double-quoted value holds anything, a double
// quote inside it doubled.
std::string quote_value(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A model id that can stand bare: anything else is quoted, so that no id can
// end early or pose as further keys.
bool is_plain_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '{' || c == '}';
    if (!plain) return false;
  }
  return true;
}

// Keys the fields of ConnectionInfo own, matched as the field readers match
// them (the key text right before "="); every other setting is carried.
bool is_owned_key(std::string_view lowered_key) {
  for (std::string_view owned : {"data source", "initial catalog", "integrated security", "semanticmodelid"})
    if (lowered_key.size() >= owned.size() && lowered_key.substr(lowered_key.size() - owned.size()) == owned)
      return true;
  return false;
}

// The "key=value" settings of `text` whose keys no field owns, each as
// written (trimmed). Splits at ";" outside double-quoted values.
std::vector<std::string> other_settings_of(std::string_view text) {
  std::vector<std::string> settings;
  std::size_t start = 0;
  bool in_quotes = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        if (!in_quotes) {
          // A quoted value opens right after "=" (spaces allowed between).
          std::size_t k = i;
          while (k > start && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
          if (k > start && text[k - 1] == '=') in_quotes = true;
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          ++i;
        } else {
          in_quotes = false;
        }
        continue;
      }
      if (c != ';' || in_quotes) continue;
    }
    const std::string segment = core::strip(text.substr(start, i - start));
    start = i + 1;
    const std::size_t eq = segment.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string key = core::ascii_lower(std::string_view(segment).substr(0, eq));
    if (is_owned_key(key)) continue;
    // The field readers find their keys anywhere in the text, so a setting
    // that holds one of them inside its value would be read as that key once
    // written back: it is the readers', not ours to carry.
    const std::string lowered = core::ascii_lower(segment);
    if (lowered.find("data source=") != std::string::npos || lowered.find("initial catalog=") != std::string::npos ||
        lowered.find("semanticmodelid=") != std::string::npos)
      continue;
    settings.push_back(segment);
  }
  return settings;
}

std::string strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

// Scans the string once: which bytes lie inside a double-quoted value (one
// opened right after "="). A key found there is part of a value, not a key.
class ConnectionText {
public:
  explicit ConnectionText(std::string_view text)
      : text_(text), lower_(core::ascii_lower(text)), quoted_(text.size(), false) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '=' || text[i + 1] != '"') continue;
      std::size_t j = i + 2;
      while (j < text.size()) {
        if (text[j] == '"') {
          if (j + 1 < text.size() && text[j + 1] == '"') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const std::size_t end = j < text.size() ? j : text.size() - 1;
      for (std::size_t k = i + 1; k <= end; ++k) quoted_[k] = true;
      i = end;
    }
  }

  /// Offsets just past each occurrence of `key` (lower case); with
  /// `keys_only`, occurrences inside quoted values are left out.
  std::vector<std::size_t> after(std::string_view key, bool keys_only) const {
    std::vector<std::size_t> found;
    for (std::size_t at = lower_.find(key); at != std::string::npos; at = lower_.find(key, at + 1)) {
      if (keys_only && quoted_[at]) continue;
      found.push_back(at + key.size());
    }
    return found;
  }

  /// The quoted value starting at `pos` (which must hold '"'), doubled quotes
  /// read as one; none when unterminated or empty.
  std::optional<std::string> quoted_value(std::size_t pos) const {
    if (pos >= text_.size() || text_[pos] != '"') return std::nullopt;
    std::string value;
    for (std::size_t j = pos + 1; j < text_.size(); ++j) {
      if (text_[j] != '"') {
        value += text_[j];
        continue;
      }
      if (j + 1 < text_.size() && text_[j + 1] == '"') {
        value += '"';
        ++j;
        continue;
      }
      if (value.empty()) return std::nullopt;
      return value;
    }
    return std::nullopt;
  }

  /// Characters from `pos` up to the first of `stops` (or the end); none when
  /// that is no character at all.
  std::optional<std::string> run_until(std::size_t pos, std::string_view stops) const {
    std::size_t end = pos;
    while (end < text_.size() && stops.find(text_[end]) == std::string_view::npos) ++end;
    if (end == pos) return std::nullopt;
    return std::string(text_.substr(pos, end - pos));
  }

private:
  std::string_view text_;
  std::string lower_;
  std::vector<bool> quoted_;
};

// The value of `key`: first a double-quoted value at any occurrence, else the
// plain text up to ";" at any occurrence (stripped of white space and quotes).
struct KeyValue {
  std::string value;
  bool quoted = false;
};

std::optional<KeyValue> key_value(const ConnectionText& text, std::string_view key) {
  const std::vector<std::size_t> positions = text.after(key, true);
  for (std::size_t pos : positions)
    if (std::optional<std::string> value = text.quoted_value(pos)) return KeyValue{*value, true};
  for (std::size_t pos : positions)
    if (std::optional<std::string> value = text.run_until(pos, ";"))
      return KeyValue{strip_quotes(core::strip(*value)), false};
  return std::nullopt;
}

std::string json_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : core::py_str(value);
}

bool is_text_set(const Json* value) { return value != nullptr && core::py_truthy(*value); }

void read_definition(const fs::path& definition, ConnectionInfo& info) {
  const Json data = core::read_json_file(definition);
  if (!data.is_object()) throw core::TypeError("definition.pbir must contain a JSON object");
  const Json* reference = core::find(data, "datasetReference");
  const Json empty = Json::object();
  if (reference == nullptr) reference = &empty;
  if (!reference->is_object()) throw core::TypeError("definition.pbir datasetReference must be a JSON object");
  const Json* by_connection = core::find(*reference, "byConnection");
  if (by_connection == nullptr || !core::py_truthy(*by_connection)) return;
  if (!by_connection->is_object()) throw core::TypeError("definition.pbir byConnection must be a JSON object");
  const Json* conn = core::find(*by_connection, "connectionString");
  std::string conn_str;
  if (conn != nullptr) {
    if (!conn->is_string()) throw core::TypeError("definition.pbir connectionString must be text");
    conn_str = conn->get<std::string>();
  }
  if (!conn_str.empty()) info = parse_connection_string(conn_str);
}

void read_connections(const fs::path& connections_file, ConnectionInfo& info) {
  const Json data = core::read_json_file(connections_file);
  if (!data.is_object()) throw core::TypeError("Connections must contain a JSON object");
  const Json* list = core::find(data, "Connections");
  if (list != nullptr && !list->is_array()) throw core::TypeError("Connections must contain a list");
  if (list != nullptr && !list->empty()) {
    const Json& first = list->front();
    if (!first.is_object()) throw core::TypeError("Connections entries must be JSON objects");
    const Json* conn = core::find(first, "ConnectionString");
    std::string conn_str;
    if (conn != nullptr) {
      if (!conn->is_string()) throw core::TypeError("Connections ConnectionString must be text");
      conn_str = conn->get<std::string>();
    }
    std::optional<ConnectionInfo> parsed;
    if (!conn_str.empty()) {
      parsed = parse_connection_string(conn_str);
      info.workspace_name = parsed->workspace_name;
      info.model_name = parsed->model_name;
      info.data_source = parsed->data_source;
      info.other_settings = parsed->other_settings;
    }
    const Json* database = core::find(first, "PbiModelDatabaseName");
    if (is_text_set(database)) {
      info.model_id = json_text(*database);
    } else if (parsed && is_set(parsed->model_id)) {
      info.model_id = parsed->model_id;
    }
  }
  const Json* workspace_object = core::find(data, "OriginalWorkspaceObjectId");
  if (!is_set(info.workspace_name) && is_text_set(workspace_object)) {
    info.workspace_id = json_text(*workspace_object);
    info.workspace_name = info.workspace_id;
  }
  if (!is_set(info.model_name) && is_set(info.model_id)) info.model_name = info.model_id;
  if (is_set(info.workspace_name) &&
      (!is_set(info.data_source) || info.data_source->find("myorg") == std::string::npos)) {
    std::string endpoint = "powerbi://";
    endpoint.append(POWERBI_SERVICE_HOST).append("/v1.0/myorg/").append(core::percent_encode(*info.workspace_name));
    info.data_source = std::move(endpoint);
  }
}

// The kinds of failure that mean "no usable connection metadata" unless the
// caller asked for strictness; anything else is a fault and passes.
template <class Body>
void metadata_step(bool strict, Body&& body) {
  try {
    body();
  } catch (const core::ValueError&) {
    if (strict) throw;
  } catch (const core::TypeError&) {
    if (strict) throw;
  } catch (const core::OSError&) {
    if (strict) throw;
  }
}

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

// Bytes of a run of %XX escapes read as UTF-8; each ill-formed part becomes
// one U+FFFD (ICU substitutes per maximal subpart).
static std::string decode_bytes(const std::string& bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(bytes).toUTF8String(out);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  std::string run;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      run += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 3;
      continue;
    }
    if (!run.empty()) {
      out += decode_bytes(run);
      run.clear();
    }
    out += text[i];
    ++i;
  }
  if (!run.empty()) out += decode_bytes(run);
  return out;
}


std::string ConnectionInfo::to_connection_string() const {
  if (!is_set(data_source)) return "";
  std::string out = "Data Source=" + quote_value(*data_source);
  if (is_set(model_name)) out += ";initial catalog=" + quote_value(*model_name);
  out += ";integrated security=ClaimsToken";
  if (is_set(model_id))
    out += ";semanticmodelid=" + (is_plain_token(*model_id) ? *model_id : quote_value(*model_id));
  for (const std::string& setting : other_settings) out += ";" + setting;
  return out;
}

ConnectionInfo parse_connection_string(std::string_view conn_str) {
  ConnectionInfo info;
  const ConnectionText text(conn_str);

  if (std::optional<KeyValue> source = key_value(text, "data source=")) info.data_source = source->value;

  for (std::size_t pos : text.after("myorg/", false)) {
    if (std::optional<std::string> run = text.run_until(pos, ";\"")) {
      info.workspace_name = percent_decode(core::strip(*run));
      break;
    }
  }

  // Our own writer quotes the model name and never encodes it, so only a
  // bare name (another tool's form) is decoded: decoding a quoted one would
  // change it on every read and write.
  if (std::optional<KeyValue> catalog = key_value(text, "initial catalog="))
    info.model_name = catalog->quoted ? catalog->value : percent_decode(catalog->value);

  if (std::optional<KeyValue> id = key_value(text, "semanticmodelid=")) info.model_id = id->value;
  info.other_settings = other_settings_of(conn_str);
  return info;
}

ConnectionInfo get_connection_info_from_report(const fs::path& report_dir,
                                               const ConnectionLookupOptions& options) {
  ConnectionInfo info;
  const fs::path folder = core::resolve_path(report_dir);
  const fs::path definition = folder / "definition.pbir";
  core::ensure_resolved_within(definition, folder, "definition_pbir");
  if (exists_at(definition)) {
    metadata_step(options.strict, [&] {
      try {
        read_definition(definition, info);
      } catch (...) {
        info = ConnectionInfo{};
        throw;
      }
    });
  }

  std::vector<fs::path> candidates;
  const fs::path own = folder / "Connections";
  core::ensure_resolved_within(own, folder, "connections_file");
  candidates.push_back(own);
  if (options.allow_parent_connections && folder.filename() == "Report") {
    const fs::path parent = folder.parent_path();
    const fs::path beside = parent / "Connections";
    core::ensure_resolved_within(beside, parent, "connections_file");
    candidates.push_back(beside);
  }
  const fs::path* connections_file = nullptr;
  for (const fs::path& candidate : candidates) {
    if (exists_at(candidate)) {
      connections_file = &candidate;
      break;
    }
  }
  if (connections_file == nullptr || is_set(info.workspace_name)) return info;
  metadata_step(options.strict, [&] { read_connections(*connections_file, info); });
  return info;
}

}  // namespace ravok_object_model::io
