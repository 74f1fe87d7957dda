#include "ravok_object_model/core/json/serialization.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

template <typename Emit>
class Writer {
public:
  Writer(const DumpOptions& options, Emit& emit) : o_(options), emit_(emit) {
    item_sep_ = o_.item_separator.value_or(o_.indent ? "," : ", ");
    key_sep_ = o_.key_separator.value_or(": ");
  }

  void write(const Json& value, int level) {
    switch (value.type()) {
      case Json::value_t::null: emit_("null"); return;
      case Json::value_t::boolean: emit_(value.get<bool>() ? "true" : "false"); return;
      case Json::value_t::number_integer: emit_(std::to_string(value.get<std::int64_t>())); return;
      case Json::value_t::number_unsigned: emit_(std::to_string(value.get<std::uint64_t>())); return;
      case Json::value_t::number_float: write_float(value.get<double>()); return;
      case Json::value_t::string: write_string(value.get_ref<const std::string&>()); return;
      case Json::value_t::array: write_array(value, level); return;
      case Json::value_t::object: write_object(value, level); return;
      case Json::value_t::binary:
      case Json::value_t::discarded:
        throw TypeError("Object of type " + py_type_name(value) + " is not JSON serializable");
    }
  }

private:
  void write_float(double d) {
    if (!std::isfinite(d)) {
      if (o_.non_finite == NonFinitePolicy::Null) {
        emit_("null");
        return;
      }
      throw ValueError("Out of range float values are not JSON compliant: " + py_float_repr(d));
    }
    emit_(py_float_repr(d));
  }

  void newline(int level) {
    std::string s = "\n";
    s.append(static_cast<std::size_t>(*o_.indent) * static_cast<std::size_t>(level), ' ');
    emit_(s);
  }

  void write_array(const Json& arr, int level) {
    if (arr.empty()) {
      emit_("[]");
      return;
    }
    emit_("[");
    bool first = true;
    for (const auto& item : arr) {
      if (!first) emit_(item_sep_);
      first = false;
      if (o_.indent) newline(level + 1);
      write(item, level + 1);
    }
    if (o_.indent) newline(level);
    emit_("]");
  }

  void write_object(const Json& obj, int level) {
    if (obj.empty()) {
      emit_("{}");
      return;
    }
    emit_("{");
    std::vector<const std::string*> keys;
    std::vector<const Json*> values;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      keys.push_back(&it.key());
      values.push_back(&it.value());
    }
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (o_.sort_keys) {
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return *keys[a] < *keys[b]; });
    }
    bool first = true;
    for (std::size_t idx : order) {
      if (!first) emit_(item_sep_);
      first = false;
      if (o_.indent) newline(level + 1);
      write_string(*keys[idx]);
      emit_(key_sep_);
      write(*values[idx], level + 1);
    }
    if (o_.indent) newline(level);
    emit_("}");
  }

  static void append_u(std::string& out, unsigned cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    out += buf;
  }

  void write_string(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
      std::size_t start = pos;
      unsigned char c = static_cast<unsigned char>(s[pos]);
      if (c < 0x80) {
        ++pos;
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\b': out += "\\b"; break;
          case '\f': out += "\\f"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            // ASCII-only output keeps to the printable range: DEL is escaped too.
            if (c < 0x20 || (c == 0x7F && o_.ensure_ascii)) append_u(out, c);
            else out.push_back(static_cast<char>(c));
        }
        continue;
      }
      // Lone surrogates read from "\ud800"-style escapes are held in their
      // 3-byte form; they go back out as escapes so the text round-trips.
      if (c == 0xED && pos + 2 < s.size() + 0 && (static_cast<unsigned char>(s[pos + 1]) & 0xE0) == 0xA0 &&
          (static_cast<unsigned char>(s[pos + 2]) & 0xC0) == 0x80) {
        unsigned cp = 0xD000u | ((static_cast<unsigned char>(s[pos + 1]) & 0x3Fu) << 6) |
                      (static_cast<unsigned char>(s[pos + 2]) & 0x3Fu);
        append_u(out, cp);
        pos += 3;
        continue;
      }
      char32_t cp = utf8_next(s, pos);
      if (cp == kInvalidCodePoint) {
        throw ValueError("Cannot serialise a text that is not valid UTF-8: " + py_repr(s));
      }
      if (!o_.ensure_ascii) {
        out.append(s, start, pos - start);
      } else if (cp > 0xFFFF) {
        unsigned v = static_cast<unsigned>(cp) - 0x10000u;
        append_u(out, 0xD800u | (v >> 10));
        append_u(out, 0xDC00u | (v & 0x3FFu));
      } else {
        append_u(out, static_cast<unsigned>(cp));
      }
    }
    out.push_back('"');
    emit_(out);
  }

  const DumpOptions& o_;
  Emit& emit_;
  std::string item_sep_, key_sep_;
};

}  // namespace

std::string dumps_json(const Json& value, const DumpOptions& options) {
  std::string out;
  auto emit = [&out](std::string_view piece) { out.append(piece); };
  Writer<decltype(emit)> writer(options, emit);
  writer.write(value, 0);
  return out;
}

void dump_json(const Json& value, std::ostream& out, const DumpOptions& options) {
  auto emit = [&out](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); };
  Writer<decltype(emit)> writer(options, emit);
  writer.write(value, 0);
}

}  // namespace ravok_object_model::core
