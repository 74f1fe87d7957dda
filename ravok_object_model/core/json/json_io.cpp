#include "ravok_object_model/core/json/json_io.hpp"

#include <charconv>

#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

std::size_t line_of(const std::string& doc, std::size_t byte_pos) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < byte_pos && i < doc.size(); ++i) {
    if (doc[i] == '\n') ++lines;
  }
  return lines;
}

std::string position_text(const std::string& msg, std::size_t lineno, std::size_t colno, std::size_t pos) {
  return msg + ": line " + std::to_string(lineno) + " column " + std::to_string(colno) + " (char " +
         std::to_string(pos) + ")";
}

// Byte offset of the `pos`-th character of `doc`.
std::size_t byte_offset_of(const std::string& doc, std::size_t pos) {
  std::size_t byte = 0, chars = 0;
  while (byte < doc.size() && chars < pos) {
    utf8_next(doc, byte);
    ++chars;
  }
  return byte;
}

struct Positions {
  std::size_t lineno, colno;
};

Positions compute_positions(const std::string& doc, std::size_t pos) {
  std::size_t byte = byte_offset_of(doc, pos);
  std::size_t lineno = line_of(doc, byte);
  std::size_t last_nl = doc.rfind('\n', byte == 0 ? 0 : byte - 1);
  std::size_t colno;
  if (byte == 0 || last_nl == std::string::npos || last_nl >= byte) {
    colno = pos + 1;
  } else {
    colno = pos - utf8_char_index(doc, last_nl);
  }
  return {lineno, colno};
}

constexpr int kMaxDepth = 5000;

class Parser {
public:
  explicit Parser(std::string_view text) : s_(text) {}

  Json parse_document() {
    if (s_.size() >= 3 && static_cast<unsigned char>(s_[0]) == 0xEF &&
        static_cast<unsigned char>(s_[1]) == 0xBB && static_cast<unsigned char>(s_[2]) == 0xBF) {
      fail("Unexpected UTF-8 BOM (decode using utf-8-sig)", 0);
    }
    skip_ws();
    Json value = parse_value(0);
    skip_ws();
    if (i_ != s_.size()) fail("Extra data", i_);
    return value;
  }

private:
  [[noreturn]] void fail(const std::string& msg, std::size_t byte_pos) const {
    std::string doc(s_);
    throw JSONDecodeError(msg, doc, utf8_char_index(doc, byte_pos));
  }

  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') ++i_;
      else break;
    }
  }

  bool match_word(std::string_view word) const { return s_.substr(i_, word.size()) == word; }

  Json parse_value(int depth) {
    if (i_ >= s_.size()) fail("Expecting value", i_);
    char c = s_[i_];
    switch (c) {
      case '"': return Json(parse_string());
      case '{': return parse_object(depth + 1);
      case '[': return parse_array(depth + 1);
      case 'n':
        if (match_word("null")) {
          i_ += 4;
          return Json(nullptr);
        }
        break;
      case 't':
        if (match_word("true")) {
          i_ += 4;
          return Json(true);
        }
        break;
      case 'f':
        if (match_word("false")) {
          i_ += 5;
          return Json(false);
        }
        break;
      case 'N':
        if (match_word("NaN")) reject_non_finite("NaN");
        break;
      case 'I':
        if (match_word("Infinity")) reject_non_finite("Infinity");
        break;
      case '-':
        if (match_word("-Infinity")) reject_non_finite("-Infinity");
        break;
      default: break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      if (auto number = parse_number()) return *number;
    }
    fail("Expecting value", i_);
  }

  std::optional<Json> parse_number() {
    std::size_t start = i_, j = i_;
    if (j < s_.size() && s_[j] == '-') ++j;
    if (j >= s_.size() || !(s_[j] >= '0' && s_[j] <= '9')) return std::nullopt;
    if (s_[j] == '0') ++j;
    else while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
    bool is_float = false;
    if (j + 1 < s_.size() && s_[j] == '.' && s_[j + 1] >= '0' && s_[j + 1] <= '9') {
      is_float = true;
      j += 1;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
    }
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') {
        while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
        is_float = true;
        j = k;
      }
    }
    std::string_view text = s_.substr(start, j - start);
    i_ = j;
    if (!is_float) {
      std::int64_t value = 0;
      auto res = std::from_chars(text.data(), text.data() + text.size(), value);
      if (res.ec == std::errc() && res.ptr == text.data() + text.size()) return Json(value);
      if (text[0] != '-') {
        std::uint64_t uvalue = 0;
        auto ures = std::from_chars(text.data(), text.data() + text.size(), uvalue);
        if (ures.ec == std::errc() && ures.ptr == text.data() + text.size()) return Json(uvalue);
      }
      fail("Integer out of range", start);
    }
    double value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
      // Underflow to zero is harmless; overflow would become a non-finite value.
      bool exponent_negative = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
      if (!exponent_negative) fail("Number out of range", start);
      value = text[0] == '-' ? -0.0 : 0.0;
    } else if (res.ec != std::errc()) {
      fail("Expecting value", start);
    }
    return Json(value);
  }

  unsigned parse_hex4(std::size_t at) {
    if (at + 4 > s_.size()) fail("Invalid \\uXXXX escape", at - 1);
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = s_[at + k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else fail("Invalid \\uXXXX escape", at - 1);
    }
    return v;
  }

  std::string parse_string() {
    std::size_t begin = i_;
    ++i_;
    std::string out;
    while (true) {
      std::size_t chunk = i_;
      while (i_ < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      out.append(s_.substr(chunk, i_ - chunk));
      if (i_ >= s_.size()) fail("Unterminated string starting at", begin);
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c != '\\') fail("Invalid control character at", i_);
      ++i_;
      if (i_ >= s_.size()) fail("Unterminated string starting at", begin);
      char esc = s_[i_];
      switch (esc) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t cp = parse_hex4(i_ + 1);
          i_ += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 6 < s_.size() + 0 && s_[i_ + 1] == '\\' &&
              s_[i_ + 2] == 'u') {
            unsigned low = parse_hex4(i_ + 3);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              i_ += 6;
            }
          }
          utf8_append(out, cp);
          break;
        }
        default: fail("Invalid \\escape", i_ - 1);
      }
      ++i_;
    }
  }

  Json parse_object(int depth) {
    if (depth > kMaxDepth) fail("Maximum nesting depth exceeded", i_);
    ++i_;
    Json obj = Json::object();
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return obj;
    }
    if (i_ >= s_.size() || s_[i_] != '"') fail("Expecting property name enclosed in double quotes", i_);
    while (true) {
      std::string key = parse_string();
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != ':') fail("Expecting ':' delimiter", i_);
      ++i_;
      skip_ws();
      Json value = parse_value(depth);
      // A repeated name keeps its first place and takes the last value.
      auto it = obj.find(key);
      if (it != obj.end()) *it = std::move(value);
      else obj.emplace(std::move(key), std::move(value));
      skip_ws();
      if (i_ >= s_.size()) fail("Expecting ',' delimiter", i_);
      char c = s_[i_++];
      if (c == '}') return obj;
      if (c != ',') fail("Expecting ',' delimiter", i_ - 1);
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != '"') fail("Expecting property name enclosed in double quotes", i_);
    }
  }

  Json parse_array(int depth) {
    if (depth > kMaxDepth) fail("Maximum nesting depth exceeded", i_);
    ++i_;
    Json arr = Json::array();
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return arr;
    }
    while (true) {
      arr.push_back(parse_value(depth));
      skip_ws();
      if (i_ >= s_.size()) fail("Expecting ',' delimiter", i_);
      char c = s_[i_++];
      if (c == ']') return arr;
      if (c != ',') fail("Expecting ',' delimiter", i_ - 1);
      skip_ws();
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

JSONDecodeError::JSONDecodeError(std::string msg, std::string doc, std::size_t pos)
    : ValueError([&] {
        Positions p = compute_positions(doc, pos);
        return position_text(msg, p.lineno, p.colno, pos);
      }()),
      msg_(std::move(msg)),
      doc_(std::move(doc)),
      pos_(pos) {
  Positions p = compute_positions(doc_, pos_);
  lineno_ = p.lineno;
  colno_ = p.colno;
}

void reject_non_finite(std::string_view token) {
  throw JSONDecodeError(std::string(token) + " is not valid JSON", std::string(token), 0);
}

Json parse_json(std::string_view text) { return Parser(text).parse_document(); }

std::string read_text_file(const std::filesystem::path& path) {
  std::string data = read_file_bytes(path);
  std::size_t offset = 0;
  if (data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
      static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF) {
    offset = 3;
  }
  std::string_view body(data.data() + offset, data.size() - offset);
  require_utf8(body);
  return universal_newlines(body);
}

Json read_json_file(const std::filesystem::path& path) {
  std::string text = read_text_file(path);
  try {
    return parse_json(text);
  } catch (const JSONDecodeError& e) {
    throw JSONDecodeError(path.string() + ": " + e.msg(), e.doc(), e.pos());
  }
}

}  // namespace ravok_object_model::core
