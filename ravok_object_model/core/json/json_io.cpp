#include "ravok_object_model/core/json/json_io.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr std::size_t kMaxDepth = 5000;

// Bytes that end the plain run of a string: the quote, the backslash, control
// characters and every non-ASCII byte (checked as UTF-8 on the way).
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
  return t;
}();

bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Decimal exponent of the first significant digit of a number's text (digits,
// optional fraction, optional exponent), so that the value lies in
// [10^e, 10^(e+1)). Saturates instead of overflowing on absurd exponents.
long long leading_decimal_exponent(std::string_view text) {
  std::size_t k = 0;
  if (k < text.size() && text[k] == '-') ++k;
  long long int_digits = 0, first_sig = 0;
  bool found = false;
  long long position = 0;  // digits seen before the first significant one, fraction side negative
  for (; k < text.size() && is_digit(text[k]); ++k, ++int_digits) {
    if (!found && text[k] != '0') {
      found = true;
      first_sig = int_digits;
    }
  }
  if (found) {
    position = int_digits - first_sig - 1;
  } else if (k < text.size() && text[k] == '.') {
    long long frac = 0;
    for (++k; k < text.size() && is_digit(text[k]); ++k) {
      ++frac;
      if (!found && text[k] != '0') {
        found = true;
        position = -frac;
      }
    }
  }
  while (k < text.size() && text[k] != 'e' && text[k] != 'E') ++k;
  long long exponent = 0;
  if (k < text.size()) {
    ++k;
    bool negative = k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
    for (; k < text.size() && is_digit(text[k]); ++k) {
      if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (text[k] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (!found) return std::numeric_limits<long long>::min();
  return position + exponent;
}

class Parser {
public:
  explicit Parser(std::string_view text, bool allow_non_finite = false)
      : s_(text), n_(text.size()), allow_non_finite_(allow_non_finite) {}

  Json parse_document() {
    if (n_ >= 3 && static_cast<unsigned char>(s_[0]) == 0xEF && static_cast<unsigned char>(s_[1]) == 0xBB &&
        static_cast<unsigned char>(s_[2]) == 0xBF) {
      fail("Unexpected UTF-8 BOM (decode using utf-8-sig)", 0);
    }
    Scratch& scratch = scratch_for_thread();
    ScratchGuard guard(scratch);
    skip_ws();
    Json value = parse_tree(scratch);
    skip_ws();
    if (i_ != n_) fail("Extra data", i_);
    return value;
  }

private:
  struct Frame {
    bool object;
    std::size_t values_base;
    std::size_t keys_base;
  };

  // Values and keys of the containers still open, reused from one document
  // to the next so that a parse allocates little beyond the document itself.
  struct Scratch {
    std::vector<Frame> frames;
    std::vector<Json> values;
    std::vector<std::string> keys;
    bool busy = false;
  };

  // A parse that fails (or a nested parse, which nothing does today) must
  // not leave the shared scratch half-filled.
  struct ScratchGuard {
    explicit ScratchGuard(Scratch& s) : scratch(s), owner(!s.busy) { scratch.busy = true; }
    ~ScratchGuard() {
      if (!owner) return;
      scratch.frames.clear();
      scratch.values.clear();
      scratch.keys.clear();
      // One huge container must not pin its width in every thread for good.
      constexpr std::size_t kKeep = 1 << 14;
      if (scratch.values.capacity() > kKeep) std::vector<Json>().swap(scratch.values);
      if (scratch.keys.capacity() > kKeep) std::vector<std::string>().swap(scratch.keys);
      if (scratch.frames.capacity() > kKeep) std::vector<Frame>().swap(scratch.frames);
      scratch.busy = false;
    }
    Scratch& scratch;
    bool owner;
  };

  static Scratch& scratch_for_thread() {
    thread_local Scratch scratch;
    if (!scratch.busy) return scratch;
    thread_local Scratch spare;
    return spare;
  }

  // The text may not be UTF-8 anywhere: that failure comes first, as it does
  // when a file is decoded before it is parsed.
  [[noreturn]] void fail(const char* msg, std::size_t byte_pos) const {
    require_utf8(s_);
    std::string doc(s_);
    std::size_t pos = utf8_char_index(doc, byte_pos);
    throw JSONDecodeError(msg, std::move(doc), pos);
  }

  // The token's value where the caller accepts it, else the refusal.
  Json non_finite(std::string_view token, double value) {
    if (!allow_non_finite_) {
      require_utf8(s_);
      reject_non_finite(token);
    }
    i_ += token.size();
    return Json(value);
  }

  [[noreturn]] void fail_utf8() const {
    require_utf8(s_);
    throw UnicodeDecodeError("'utf-8' codec can't decode the text");  // not reached: the check above throws
  }

  void skip_ws() noexcept {
    while (i_ < n_ && is_ws(s_[i_])) {
      ++i_;
#if defined(__SSE2__)
      // Indented text: a line feed, then a run of spaces, sixteen at a time.
      while (i_ + 16 <= n_) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + i_));
        unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' '))));
        if (spaces != 0xFFFF) {
          i_ += static_cast<std::size_t>(__builtin_ctz(~spaces));
          break;
        }
        i_ += 16;
      }
#endif
    }
  }

  bool match_word(std::string_view word) const noexcept { return s_.compare(i_, word.size(), word) == 0; }

  Json parse_tree(Scratch& scratch) {
    std::vector<Frame>& frames = scratch.frames;
    std::vector<Json>& values = scratch.values;
    std::vector<std::string>& keys = scratch.keys;
    for (;;) {
      // One value starts at i_: a container opens a frame, anything else is
      // read whole, straight onto the stack of its container.
      if (i_ >= n_) fail("Expecting value", i_);
      char c = s_[i_];
      if (c == '{' || c == '[') {
        if (frames.size() + 1 > kMaxDepth) fail("Maximum nesting depth exceeded", i_);
        ++i_;
        skip_ws();
        if (c == '{') {
          if (i_ < n_ && s_[i_] == '}') {
            ++i_;
            if (frames.empty()) return Json::object();
            values.emplace_back(Json::object());
          } else {
            if (i_ >= n_ || s_[i_] != '"') fail("Expecting property name enclosed in double quotes", i_);
            frames.push_back({true, values.size(), keys.size()});
            read_key(keys);
            continue;
          }
        } else if (i_ < n_ && s_[i_] == ']') {
          ++i_;
          if (frames.empty()) return Json::array();
          values.emplace_back(Json::array());
        } else {
          frames.push_back({false, values.size(), 0});
          continue;
        }
      } else {
        if (frames.empty()) return parse_scalar(c);
        values.emplace_back(parse_scalar(c));
      }
      // The open container goes on or ends; every container that ends here
      // becomes a value of the one around it.
      for (;;) {
        const Frame frame = frames.back();
        skip_ws();
        if (i_ >= n_) fail("Expecting ',' delimiter", i_);
        char d = s_[i_++];
        if (d == ',') {
          skip_ws();
          if (frame.object) {
            if (i_ >= n_ || s_[i_] != '"') fail("Expecting property name enclosed in double quotes", i_);
            read_key(keys);
          }
          break;
        }
        if (d != (frame.object ? '}' : ']')) fail("Expecting ',' delimiter", i_ - 1);
        Json closed = frame.object ? close_object(frame, values, keys) : close_array(frame, values);
        frames.pop_back();
        if (frames.empty()) return closed;
        values.push_back(std::move(closed));
      }
    }
  }

  void read_key(std::vector<std::string>& keys) {
    keys.push_back(parse_string());
    skip_ws();
    if (i_ >= n_ || s_[i_] != ':') fail("Expecting ':' delimiter", i_);
    ++i_;
    skip_ws();
  }

  static Json close_array(const Frame& frame, std::vector<Json>& values) {
    Json arr = Json::array();
    auto& items = arr.get_ref<Json::array_t&>();
    items.reserve(values.size() - frame.values_base);
    for (std::size_t k = frame.values_base; k < values.size(); ++k) items.push_back(std::move(values[k]));
    values.resize(frame.values_base);
    return arr;
  }

  // A repeated name keeps its first place and takes the last value. Small
  // objects look names up by scanning; large ones through a hash index, so a
  // huge object costs no quadratic work.
  static Json close_object(const Frame& frame, std::vector<Json>& values, std::vector<std::string>& keys) {
    constexpr std::size_t kScanLimit = 16;
    const std::size_t count = values.size() - frame.values_base;
    Json obj = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(obj.get_ref<Json::object_t&>());
    members.reserve(count);
    if (count <= kScanLimit) {
      for (std::size_t k = 0; k < count; ++k) {
        std::string& key = keys[frame.keys_base + k];
        Json& member = values[frame.values_base + k];
        auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
        if (it != members.end()) it->second = std::move(member);
        else members.emplace_back(std::move(key), std::move(member));
      }
    } else {
      // Views into `members` stay valid: its storage was reserved in full.
      std::unordered_map<std::string_view, std::size_t> index;
      index.reserve(count);
      for (std::size_t k = 0; k < count; ++k) {
        std::string& key = keys[frame.keys_base + k];
        Json& member = values[frame.values_base + k];
        auto it = index.find(key);
        if (it != index.end()) {
          members[it->second].second = std::move(member);
          continue;
        }
        members.emplace_back(std::move(key), std::move(member));
        index.emplace(members.back().first, members.size() - 1);
      }
    }
    values.resize(frame.values_base);
    keys.resize(frame.keys_base);
    return obj;
  }

  Json parse_scalar(char c) {
    switch (c) {
      case '"': return Json(parse_string());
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
        if (match_word("NaN")) return non_finite("NaN", std::numeric_limits<double>::quiet_NaN());
        break;
      case 'I':
        if (match_word("Infinity")) return non_finite("Infinity", std::numeric_limits<double>::infinity());
        break;
      case '-':
        if (match_word("-Infinity")) return non_finite("-Infinity", -std::numeric_limits<double>::infinity());
        break;
      default: break;
    }
    if (c == '-' || is_digit(c)) {
      if (auto number = parse_number()) return std::move(*number);
    }
    fail("Expecting value", i_);
  }

  std::optional<Json> parse_number() {
    std::size_t start = i_, j = i_;
    bool negative = false;
    if (j < n_ && s_[j] == '-') {
      negative = true;
      ++j;
    }
    if (j >= n_ || !is_digit(s_[j])) return std::nullopt;
    std::size_t digits_start = j;
    if (s_[j] == '0') ++j;
    else while (j < n_ && is_digit(s_[j])) ++j;
    std::size_t int_digits = j - digits_start;
    bool is_float = false;
    if (j + 1 < n_ && s_[j] == '.' && is_digit(s_[j + 1])) {
      is_float = true;
      j += 1;
      while (j < n_ && is_digit(s_[j])) ++j;
    }
    if (j < n_ && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < n_ && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < n_ && is_digit(s_[k])) {
        while (k < n_ && is_digit(s_[k])) ++k;
        is_float = true;
        j = k;
      }
    }
    std::string_view text = s_.substr(start, j - start);
    i_ = j;
    if (!is_float) {
      // Up to 18 digits always fit a signed 64-bit integer.
      if (int_digits <= 18) {
        std::int64_t value = 0;
        for (std::size_t k = digits_start; k < j; ++k) value = value * 10 + (s_[k] - '0');
        return Json(negative ? -value : value);
      }
      std::int64_t value = 0;
      auto res = std::from_chars(text.data(), text.data() + text.size(), value);
      if (res.ec == std::errc() && res.ptr == text.data() + text.size()) return Json(value);
      if (!negative) {
        std::uint64_t uvalue = 0;
        auto ures = std::from_chars(text.data(), text.data() + text.size(), uvalue);
        if (ures.ec == std::errc() && ures.ptr == text.data() + text.size()) return Json(uvalue);
      }
      fail("Integer out of range", start);
    }
    double value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
      // The conversion is out of range either way; the magnitude says which
      // way. Underflow reads as the nearest double, a signed zero; overflow
      // would become a non-finite value.
      if (leading_decimal_exponent(text) >= 0) fail("Number out of range", start);
      value = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc()) {
      fail("Expecting value", start);
    }
    return Json(value);
  }

  unsigned parse_hex4(std::size_t at) {
    if (at + 4 > n_) fail("Invalid \\uXXXX escape", at - 1);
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

  // Advances over plain characters (UTF-8 checked) up to a quote, backslash
  // or control character, or the end.
  void scan_plain() {
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
    while (i_ < n_) {
#if defined(__SSE2__)
      // Sixteen bytes at a time up to the first quote, backslash, control or
      // non-ASCII byte: as signed bytes, the last two are exactly those below 0x20.
      while (i_ + 16 <= n_) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i_));
        __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'))),
            _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask) {
          i_ += static_cast<std::size_t>(__builtin_ctz(mask));
          break;
        }
        i_ += 16;
      }
      if (i_ >= n_) return;
#endif
      unsigned char c = p[i_];
      if (!kStringStop[c]) {
        ++i_;
        continue;
      }
      if (c < 0x80) return;
      std::size_t len = utf8_sequence_length(s_, i_);
      if (len == 0) fail_utf8();
      i_ += len;
    }
  }

  std::string parse_string() {
    std::size_t begin = i_;
    ++i_;
    std::size_t chunk = i_;
    scan_plain();
    // Most strings hold no escape: one copy of the run and done.
    if (i_ < n_ && s_[i_] == '"') {
      ++i_;
      return std::string(s_.substr(chunk, i_ - 1 - chunk));
    }
    std::string out;
    while (true) {
      out.append(s_.substr(chunk, i_ - chunk));
      if (i_ >= n_) fail("Unterminated string starting at", begin);
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c != '\\') fail("Invalid control character at", i_);
      ++i_;
      if (i_ >= n_) fail("Unterminated string starting at", begin);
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
          if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 6 < n_ && s_[i_ + 1] == '\\' && s_[i_ + 2] == 'u') {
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
      chunk = i_;
      scan_plain();
    }
  }

  std::string_view s_;
  std::size_t n_;
  std::size_t i_ = 0;
  bool allow_non_finite_ = false;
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

Json parse_json(std::string_view text, const ParseJsonOptions& options) {
  return Parser(text, options.allow_non_finite).parse_document();
}

namespace {

std::string_view without_bom(const std::string& data) {
  std::size_t offset = 0;
  if (data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
      static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF) {
    offset = 3;
  }
  return std::string_view(data.data() + offset, data.size() - offset);
}

}  // namespace

std::string read_text_file(const std::filesystem::path& path) {
  std::string data = read_file_bytes(path);
  std::string_view body = without_bom(data);
  require_utf8(body);
  return universal_newlines(body);
}

Json read_json_file(const std::filesystem::path& path) {
  // The file's bytes are only needed while parsing, so one buffer per thread
  // serves every file; a huge one is not kept.
  thread_local std::string buffer;
  struct Release {
    ~Release() {
      if (buffer.capacity() > (std::size_t{8} << 20)) std::string().swap(buffer);
    }
  } release;
  read_file_bytes_into(path, buffer);
  const std::string& data = buffer;
  std::string_view body = without_bom(data);
  // Line breaks are only white space to a document that parses, so the text
  // is folded (and copied) only to place an error the way the reader reports it.
  try {
    return Parser(body).parse_document();
  } catch (const JSONDecodeError& raw_error) {
    std::optional<JSONDecodeError> error;
    if (body.find('\r') == std::string_view::npos) {
      error = raw_error;
    } else {
      try {
        parse_json(universal_newlines(body));
      } catch (const JSONDecodeError& folded_error) {
        error = folded_error;
      }
      if (!error) error = raw_error;
    }
    throw JSONDecodeError(path.string() + ": " + error->msg(), error->doc(), error->pos());
  }
}

}  // namespace ravok_object_model::core
