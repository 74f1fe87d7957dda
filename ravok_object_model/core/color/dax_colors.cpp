#include "ravok_object_model/core/color/dax_colors.hpp"

#include <algorithm>

#include <re2/re2.h>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

std::string DaxColorRef::display_value() const {
  if (hex && !hex->empty()) return *hex;
  if (named && !named->empty()) return *named;
  return "";
}

namespace {

const RE2& dax_hex_pattern() {
  static const RE2 pattern("\"(#[0-9A-Fa-f]{6}(?:[0-9A-Fa-f]{2})?)\"");
  return pattern;
}

const RE2& dax_named_pattern() {
  static const RE2 pattern("(?i)\"(good|bad|neutral|maximum|center|minimum)\"");
  return pattern;
}

std::vector<std::string> all_matches(std::string_view text, const RE2& pattern) {
  std::vector<std::string> out;
  re2::StringPiece input(text.data(), text.size());
  std::string captured;
  while (RE2::FindAndConsume(&input, pattern, &captured)) out.push_back(captured);
  return out;
}

std::vector<char32_t> ascii_lowered(std::vector<char32_t> cps) {
  for (char32_t& cp : cps) {
    if (cp >= U'A' && cp <= U'Z') cp += U'a' - U'A';
  }
  return cps;
}

// The text around the first occurrence of `needle` (letters compared without
// case), at most 30 characters on each side, line feeds as spaces.
std::string snippet_around(const std::vector<char32_t>& text, const std::vector<char32_t>& lowered,
                           std::string_view needle) {
  const std::vector<char32_t> sought = ascii_lowered(utf8_decode(needle));
  const auto found = std::search(lowered.begin(), lowered.end(), sought.begin(), sought.end());
  if (found == lowered.end()) return "";
  const std::size_t idx = static_cast<std::size_t>(found - lowered.begin());
  const std::size_t start = idx > 30 ? idx - 30 : 0;
  const std::size_t end = std::min(text.size(), idx + sought.size() + 30);
  std::vector<char32_t> window(text.begin() + static_cast<std::ptrdiff_t>(start),
                               text.begin() + static_cast<std::ptrdiff_t>(end));
  std::replace(window.begin(), window.end(), U'\n', U' ');
  std::string snippet = strip(utf8_from_code_points(window));
  if (start > 0) snippet = "..." + snippet;
  if (end < text.size()) snippet += "...";
  return snippet;
}

}  // namespace

std::vector<DaxColorPair> extract_colors_from_dax(std::string_view expression) {
  std::vector<DaxColorPair> out;
  for (std::string& hex : all_matches(expression, dax_hex_pattern())) out.push_back({std::move(hex), std::nullopt});
  for (const std::string& name : all_matches(expression, dax_named_pattern())) {
    out.push_back({std::nullopt, to_lower(name)});
  }
  return out;
}

void _append_dax_color_refs(const std::string& table, const std::string& name, std::string_view expression,
                            bool is_extension, std::vector<DaxColorRef>& out) {
  if (expression.empty()) return;
  const std::vector<DaxColorPair> pairs = extract_colors_from_dax(expression);
  if (pairs.empty()) return;
  const std::vector<char32_t> text = utf8_decode(expression);
  const std::vector<char32_t> lowered = ascii_lowered(text);
  for (const DaxColorPair& pair : pairs) {
    const std::string& search = pair.hex ? *pair.hex : *pair.named;
    out.push_back(DaxColorRef{.measure_table = table,
                              .measure_name = name,
                              .hex = pair.hex,
                              .named = pair.named,
                              .is_extension = is_extension,
                              .expression_snippet = snippet_around(text, lowered, search)});
  }
}

std::pair<std::string, std::size_t> _replace_hex_in_dax(std::string_view expression, std::string_view old_hex,
                                                        std::string_view new_hex) {
  RE2::Options options;
  options.set_case_sensitive(false);
  std::string quoted = RE2::QuoteMeta(re2::StringPiece(old_hex.data(), old_hex.size()));
  quoted.insert(quoted.begin(), '"');
  quoted.push_back('"');
  const RE2 pattern(quoted, options);
  // The rewrite text treats a backslash as an escape; the new colour is literal.
  std::string rewrite = "\"";
  for (char c : new_hex) {
    if (c == '\\') rewrite += '\\';
    rewrite += c;
  }
  rewrite += '"';
  std::string text(expression);
  const int count = RE2::GlobalReplace(&text, pattern, rewrite);
  return {std::move(text), static_cast<std::size_t>(count)};
}

}  // namespace ravok_object_model::core
