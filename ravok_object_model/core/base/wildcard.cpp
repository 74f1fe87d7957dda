#include "ravok_object_model/core/base/wildcard.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

struct Token {
  enum class Kind { Literal, Any, Star, Set } kind = Kind::Literal;
  char32_t literal = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool accepts(char32_t cp) const {
    switch (kind) {
      case Kind::Literal:
        return cp == literal;
      case Kind::Any:
        return true;
      case Kind::Set: {
        bool inside = false;
        for (const auto& [low, high] : ranges) {
          if (low <= cp && cp <= high) {
            inside = true;
            break;
          }
        }
        return inside != negated;
      }
      case Kind::Star:
        break;
    }
    return false;
  }
};

std::vector<char32_t> prepared(std::string_view text, const WildcardOptions& options) {
  std::vector<char32_t> cps = utf8_decode(options.fold_case ? to_lower(text) : std::string(text));
  if (options.slash_as_backslash) {
    for (char32_t& cp : cps) {
      if (cp == U'/') cp = U'\\';
    }
  }
  return cps;
}

// A set starts after "[" at `start`; returns the position after its "]", or
// nothing when the set is never closed. A "]" right after "[" or "[!" belongs
// to the set.
std::optional<std::size_t> parse_set(const std::vector<char32_t>& pattern, std::size_t start, Token& token) {
  std::size_t i = start;
  token.kind = Token::Kind::Set;
  if (i < pattern.size() && pattern[i] == U'!') {
    token.negated = true;
    ++i;
  }
  std::size_t first = i;
  while (i < pattern.size() && (pattern[i] != U']' || i == first)) {
    char32_t low = pattern[i];
    if (i + 2 < pattern.size() && pattern[i + 1] == U'-' && pattern[i + 2] != U']') {
      // A reversed range holds nothing.
      if (low <= pattern[i + 2]) token.ranges.emplace_back(low, pattern[i + 2]);
      i += 3;
    } else {
      token.ranges.emplace_back(low, low);
      ++i;
    }
  }
  if (i >= pattern.size()) return std::nullopt;
  return i + 1;
}

std::vector<Token> tokenize(const std::vector<char32_t>& pattern) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < pattern.size()) {
    char32_t cp = pattern[i];
    Token token;
    if (cp == U'*') {
      // Runs of stars match as one.
      if (tokens.empty() || tokens.back().kind != Token::Kind::Star) {
        token.kind = Token::Kind::Star;
        tokens.push_back(token);
      }
      ++i;
      continue;
    }
    if (cp == U'?') {
      token.kind = Token::Kind::Any;
      tokens.push_back(token);
      ++i;
      continue;
    }
    if (cp == U'[') {
      if (auto next = parse_set(pattern, i + 1, token)) {
        tokens.push_back(std::move(token));
        i = *next;
        continue;
      }
      token = Token{};
    }
    token.literal = cp;
    tokens.push_back(token);
    ++i;
  }
  return tokens;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text, const WildcardOptions& options) {
  const std::vector<Token> tokens = tokenize(prepared(pattern, options));
  const std::vector<char32_t> subject = prepared(text, options);
  // Single-character tokens and stars: greedy matching that backtracks to the
  // last star only is complete and linear in practice.
  std::size_t t = 0;
  std::size_t s = 0;
  std::optional<std::size_t> star_token;
  std::size_t star_subject = 0;
  while (s < subject.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Kind::Star) {
      star_token = t++;
      star_subject = s;
    } else if (t < tokens.size() && tokens[t].accepts(subject[s])) {
      ++t;
      ++s;
    } else if (star_token) {
      t = *star_token + 1;
      s = ++star_subject;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Kind::Star) ++t;
  return t == tokens.size();
}

bool has_wildcard(std::string_view text) noexcept {
  return text.find_first_of("*?[") != std::string_view::npos;
}

WildcardOptions platform_filename_options(bool windows) {
  return WildcardOptions{.fold_case = windows, .slash_as_backslash = windows};
}

}  // namespace ravok_object_model::core
