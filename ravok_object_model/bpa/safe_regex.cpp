#include "ravok_object_model/bpa/safe_regex.hpp"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::bpa {

namespace {

// The scans below look only at ASCII characters, which never occur inside the
// UTF-8 form of another character, so they work on bytes; only the inline-flag
// test decodes.

bool preceded_by_backslash(std::string_view text, std::size_t index) {
  return index > 0 && text[index - 1] == '\\';
}

// One of * + ? { not directly preceded by a backslash.
bool has_group_repetition(std::string_view body) {
  for (std::size_t k = 0; k < body.size(); ++k) {
    char c = body[k];
    if ((c == '*' || c == '+' || c == '?' || c == '{') && !preceded_by_backslash(body, k)) {
      return true;
    }
  }
  return false;
}

// A backslash and a digit 1-9, the backslash not itself after a backslash.
bool has_numbered_backref(std::string_view pattern) {
  for (std::size_t k = 0; k + 1 < pattern.size(); ++k) {
    if (pattern[k] == '\\' && pattern[k + 1] >= '1' && pattern[k + 1] <= '9' &&
        !preceded_by_backslash(pattern, k)) {
      return true;
    }
  }
  return false;
}

// "(?P=", one or more characters other than ")", then ")".
bool has_named_backref(std::string_view pattern) {
  constexpr std::string_view kOpen = "(?P=";
  // The first ")" after the name's start lies beyond it exactly when the
  // name does not begin with ")" and some ")" comes later: no rescan per
  // opening, so a pattern of many openings stays linear.
  std::size_t last_close = pattern.rfind(')');
  if (last_close == std::string_view::npos) return false;
  for (std::size_t at = pattern.find(kOpen); at != std::string_view::npos;
       at = pattern.find(kOpen, at + 1)) {
    std::size_t name = at + kOpen.size();
    if (name < pattern.size() && pattern[name] != ')' && last_close > name) return true;
  }
  return false;
}

bool is_flag_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = core::utf8_next(text, pos);
    if (cp == U'-') continue;
    switch (u_charType(static_cast<UChar32>(cp))) {
      case U_UPPERCASE_LETTER:
      case U_LOWERCASE_LETTER:
      case U_TITLECASE_LETTER:
      case U_MODIFIER_LETTER:
      case U_OTHER_LETTER: break;
      default: return false;
    }
  }
  return true;
}

// The body of a group without its opening marker: "?:", "?P<name>" or an
// inline-flag "?flags:".
std::string_view strip_group_marker(std::string_view body) {
  if (body.starts_with("?:")) return body.substr(2);
  if (body.starts_with("?P<")) {
    std::size_t close = body.find('>');
    return close == std::string_view::npos ? body : body.substr(close + 1);
  }
  if (body.starts_with("?")) {
    std::size_t colon = body.find(':');
    if (colon != std::string_view::npos && is_flag_text(body.substr(1, colon - 1))) {
      return body.substr(colon + 1);
    }
  }
  return body;
}

struct RegexMemo {
  using Entry = std::pair<std::string, std::shared_ptr<const re2::RE2>>;
  std::mutex mutex;
  std::list<Entry> entries;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index;
};

RegexMemo& memo() {
  static RegexMemo instance;
  return instance;
}

}  // namespace

bool _has_nested_quantifier(std::string_view pattern) {
  std::vector<std::size_t> stack;
  // "{" quantifies a group when any "}" follows it; the last one decides.
  const std::size_t last_brace = pattern.rfind('}');
  bool escaped = false;
  bool in_char_class = false;
  for (std::size_t index = 0; index < pattern.size(); ++index) {
    char c = pattern[index];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (!in_char_class && c == '[') {
      in_char_class = true;
      continue;
    }
    if (in_char_class) {
      if (c == ']') in_char_class = false;
      continue;
    }
    if (c == '(') {
      stack.push_back(index);
      continue;
    }
    if (c != ')' || stack.empty()) continue;
    std::size_t start = stack.back();
    stack.pop_back();
    if (index + 1 >= pattern.size()) continue;
    char next = pattern[index + 1];
    bool quantified = next == '*' || next == '+' || next == '?' ||
                      (next == '{' && last_brace != std::string_view::npos && last_brace > index + 1);
    if (!quantified) continue;
    std::string_view body = strip_group_marker(pattern.substr(start + 1, index - start - 1));
    if (has_group_repetition(body) || body.find('|') != std::string_view::npos) return true;
  }
  return false;
}

void _validate_regex_pattern(std::string_view pattern) {
  for (std::string_view prefix : kUnsafeRegexPrefixes) {
    if (pattern.find(prefix) != std::string_view::npos) {
      throw core::ValueError("Unsafe regex: lookarounds are not supported");
    }
  }
  if (has_numbered_backref(pattern) || has_named_backref(pattern)) {
    throw core::ValueError("Unsafe regex: backreferences are not supported");
  }
  if (_has_nested_quantifier(pattern)) {
    throw core::ValueError("Unsafe regex: nested quantifiers are not supported");
  }
}

std::shared_ptr<const re2::RE2> _compile_safe_regex(std::string_view pattern) {
  RegexMemo& m = memo();
  std::string key(pattern);
  {
    std::lock_guard lock(m.mutex);
    auto found = m.index.find(key);
    if (found != m.index.end()) {
      m.entries.splice(m.entries.begin(), m.entries, found->second);
      return found->second->second;
    }
  }
  _validate_regex_pattern(pattern);
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                                   options);
  if (!compiled->ok()) {
    core::ValueError error("Invalid regex: " + compiled->error());
    error.set_cause(std::make_exception_ptr(core::RuntimeError(compiled->error())));
    throw error;
  }
  std::lock_guard lock(m.mutex);
  // Another thread may have stored the same text meanwhile: keep one entry.
  auto found = m.index.find(key);
  if (found != m.index.end()) {
    m.entries.splice(m.entries.begin(), m.entries, found->second);
    return found->second->second;
  }
  m.entries.emplace_front(key, compiled);
  m.index.emplace(std::move(key), m.entries.begin());
  if (m.entries.size() > kRegexMemoCapacity) {
    m.index.erase(m.entries.back().first);
    m.entries.pop_back();
  }
  return compiled;
}

bool regex_search(const re2::RE2& pattern, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

namespace detail {

std::size_t regex_memo_size() {
  std::lock_guard lock(memo().mutex);
  return memo().entries.size();
}

bool regex_memo_holds(std::string_view pattern) {
  std::lock_guard lock(memo().mutex);
  return memo().index.contains(std::string(pattern));
}

void reset_regex_memo() {
  std::lock_guard lock(memo().mutex);
  memo().index.clear();
  memo().entries.clear();
}

}  // namespace detail

}  // namespace ravok_object_model::bpa
