#include "ravok_object_model/schemas/json_schema/regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"

namespace ravok_object_model::schemas::json_schema {

struct Regex::State {
  std::string pattern;
  std::unique_ptr<icu::RegexPattern> compiled;
  // Names this pattern in the matchers of each thread.
  std::uint64_t id = 0;
};

namespace {

constexpr std::string_view kDigit = "[0-9]";
constexpr std::string_view kNotDigit = "[^0-9]";
constexpr std::string_view kWord = "[a-zA-Z0-9_]";
constexpr std::string_view kNotWord = "[^a-zA-Z0-9_]";
// ECMA-262 WhiteSpace and LineTerminator; ICU's \s lacks U+000B and U+FEFF.
constexpr std::string_view kSpace = "[\\t\\n\\x0B\\f\\r\\p{Zs}\\u2028\\u2029\\uFEFF]";
constexpr std::string_view kNotSpace = "[^\\t\\n\\x0B\\f\\r\\p{Zs}\\u2028\\u2029\\uFEFF]";
constexpr std::string_view kDot = "[^\\n\\r\\u2028\\u2029]";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of a valid "{n}", "{n,}" or "{n,m}" quantifier at `pos`, else 0.
std::size_t quantifier_length(std::string_view p, std::size_t pos) {
  std::size_t i = pos + 1;
  std::size_t start = i;
  while (i < p.size() && is_digit(p[i])) ++i;
  if (i == start) return 0;
  if (i < p.size() && p[i] == ',') {
    ++i;
    while (i < p.size() && is_digit(p[i])) ++i;
  }
  if (i < p.size() && p[i] == '}') return i + 1 - pos;
  return 0;
}

// Appends the translation of the escape at p[pos] == '\\' and returns the
// number of pattern bytes consumed.
std::size_t translate_escape(std::string_view p, std::size_t pos, bool in_class, std::string& out) {
  if (pos + 1 >= p.size()) {
    out += "\\";
    return 1;
  }
  char c = p[pos + 1];
  switch (c) {
    case 'd': out += kDigit; return 2;
    case 'D': out += kNotDigit; return 2;
    case 'w': out += kWord; return 2;
    case 'W': out += kNotWord; return 2;
    case 's': out += kSpace; return 2;
    case 'S': out += kNotSpace; return 2;
    case 'v': out += "\\x0B"; return 2;
    case 'b':
      out += in_class ? "\\x08" : "\\b";
      return 2;
    case 'B':
      out += in_class ? "B" : "\\B";
      return 2;
    case '0':
      if (pos + 2 < p.size() && is_digit(p[pos + 2])) break;
      out += "\\x00";
      return 2;
    case 'c':
      if (pos + 2 < p.size() && is_ascii_letter(p[pos + 2])) {
        out.append(p.substr(pos, 3));
        return 3;
      }
      out += "\\\\c";
      return 2;
    case 'p':
    case 'P': {
      // A property class keeps its braces; they are no quantifier.
      std::size_t close = p.find('}', pos + 2);
      if (pos + 2 < p.size() && p[pos + 2] == '{' && close != std::string_view::npos) {
        out.append(p.substr(pos, close + 1 - pos));
        return close + 1 - pos;
      }
      break;
    }
    case 'f': case 'n': case 'r': case 't': case 'x': case 'u': case 'k':
      break;
    default:
      if (is_digit(c)) break;
      // ECMA-262 reads any other escaped letter as the letter itself; ICU
      // gives several of them meanings of its own (\a, \e, \h, \z ...).
      if (is_ascii_letter(c)) {
        out.push_back(c);
        return 2;
      }
      break;
  }
  out.push_back('\\');
  out.push_back(c);
  return 2;
}

}  // namespace

std::string ecma_to_icu(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      i += translate_escape(p, i, in_class, out);
      continue;
    }
    if (in_class) {
      switch (c) {
        case ']':
          in_class = false;
          out.push_back(']');
          break;
        case '[': case '&': case '{': case '}': case '$': case '^': case ':':
          out.push_back('\\');
          out.push_back(c);
          break;
        default:
          out.push_back(c);
      }
      ++i;
      continue;
    }
    switch (c) {
      case '[': {
        bool negated = i + 1 < p.size() && p[i + 1] == '^';
        std::size_t body = i + (negated ? 2 : 1);
        if (body < p.size() && p[body] == ']') {
          // "[]" matches nothing and "[^]" any character; ICU rejects both.
          out += negated ? "[\\x{0}-\\x{10FFFF}]" : "(?!)";
          i = body + 1;
          continue;
        }
        out += negated ? "[^" : "[";
        in_class = true;
        i = body;
        continue;
      }
      case '.':
        out += kDot;
        break;
      case '$':
        out += "\\z";
        break;
      case '{': {
        std::size_t len = quantifier_length(p, i);
        if (len > 0) {
          out.append(p.substr(i, len));
          i += len;
          continue;
        }
        out += "\\{";
        break;
      }
      case '}':
        out += "\\}";
        break;
      default:
        out.push_back(c);
    }
    ++i;
  }
  return out;
}

Regex::Regex(std::unique_ptr<State> state) : state_(std::move(state)) {}
Regex::~Regex() = default;

const std::string& Regex::pattern() const noexcept { return state_->pattern; }

std::shared_ptr<const Regex> Regex::compile(std::string_view pattern) {
  static std::mutex cache_mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Regex>> cache;
  std::string key(pattern);
  {
    std::lock_guard lock(cache_mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  static std::atomic<std::uint64_t> next_id{0};
  auto state = std::make_unique<State>();
  state->pattern = key;
  state->id = ++next_id;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error{};
  std::string translated = ecma_to_icu(pattern);
  state->compiled.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(translated), 0,
                                                   parse_error, status));
  if (U_FAILURE(status)) {
    throw SchemaError(core::py_repr(pattern) + " is not a valid regular expression (" +
                      u_errorName(status) + ")");
  }
  std::shared_ptr<const Regex> regex(new Regex(std::move(state)));
  std::lock_guard lock(cache_mutex);
  auto [it, inserted] = cache.emplace(std::move(key), regex);
  return it->second;
}

bool Regex::search(std::string_view text) const {
  // One matcher per pattern and thread, reused: creating a matcher per search
  // costs more than the search itself for the short values schemas
  // constrain, and a shared one would make threads validating at once wait
  // for each other.
  struct Matcher {
    std::unique_ptr<icu::RegexMatcher> matcher;
    // The matcher reads its input in place, so the input lives here.
    icu::UnicodeString input;
  };
  thread_local std::unordered_map<std::uint64_t, Matcher> matchers;
  Matcher& m = matchers[state_->id];
  UErrorCode status = U_ZERO_ERROR;
  if (!m.matcher) {
    m.matcher.reset(state_->compiled->matcher(status));
    if (U_FAILURE(status)) {
      m.matcher.reset();
      throw SchemaError("matching " + core::py_repr(state_->pattern) + " failed (" + u_errorName(status) + ")");
    }
  }
  m.input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  m.matcher->reset(m.input);
  bool found = m.matcher->find(0, status);
  if (U_FAILURE(status)) {
    throw SchemaError("matching " + core::py_repr(state_->pattern) + " failed (" +
                      u_errorName(status) + ")");
  }
  return found;
}

}  // namespace ravok_object_model::schemas::json_schema
