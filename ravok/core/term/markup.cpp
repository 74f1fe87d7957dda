#include "ravok/core/term/markup.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace ravok::core::term {

namespace {

struct TagMatch {
  std::size_t begin;         // first backslash before the bracket, or the bracket
  std::size_t bracket;       // the "["
  std::size_t end;           // just after the "]"
  std::string_view content;  // between the brackets
};

bool opens_tag(char c) { return (c >= 'a' && c <= 'z') || c == '#' || c == '/' || c == '@'; }

std::optional<TagMatch> next_tag(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] != '[' || i + 1 >= s.size() || !opens_tag(s[i + 1])) continue;
    std::size_t close = std::string_view::npos;
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      if (s[j] == '[') break;
      if (s[j] == ']') {
        close = j;
        break;
      }
    }
    if (close == std::string_view::npos) continue;
    std::size_t begin = i;
    while (begin > from && s[begin - 1] == '\\') --begin;
    return TagMatch{begin, i, close + 1, s.substr(i + 1, close - i - 1)};
  }
  return std::nullopt;
}

std::string normalize(std::string_view tag) {
  while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
  while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
  std::string out(tag);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

}  // namespace

Text render_markup(std::string_view markup, std::string_view style) {
  Text text("", std::string(style));
  struct Open {
    std::string name;
    std::string style;
    std::size_t start;
  };
  std::vector<Open> stack;
  std::vector<Span> closed;
  std::size_t pos = 0;
  while (auto m = next_tag(markup, pos)) {
    text.append(markup.substr(pos, m->begin - pos));
    std::size_t backslashes = m->bracket - m->begin;
    text.append(std::string(backslashes / 2, '\\'));
    std::string_view whole = markup.substr(m->bracket, m->end - m->bracket);
    pos = m->end;
    if (backslashes % 2 == 1) {
      text.append(whole);
      continue;
    }
    std::size_t here = text.plain().size();
    if (m->content.front() == '/') {
      std::string name = normalize(m->content.substr(1));
      auto it = stack.end();
      if (name.empty()) {
        if (!stack.empty()) it = stack.end() - 1;
      } else {
        for (auto r = stack.rbegin(); r != stack.rend(); ++r) {
          if (r->name == name) {
            it = std::prev(r.base());
            break;
          }
        }
      }
      if (it == stack.end()) {
        text.append(whole);
        continue;
      }
      if (it->start < here) closed.push_back(Span{it->start, here, it->style});
      stack.erase(it);
    } else {
      stack.push_back(Open{normalize(m->content), std::string(m->content), here});
    }
  }
  text.append(markup.substr(pos));
  std::size_t end = text.plain().size();
  for (auto r = stack.rbegin(); r != stack.rend(); ++r) {
    if (r->start < end) closed.push_back(Span{r->start, end, r->style});
  }
  // Inner tags are drawn over the outer ones that start at or before them.
  std::reverse(closed.begin(), closed.end());
  std::stable_sort(closed.begin(), closed.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  for (auto& s : closed) text.stylize(std::move(s.style), s.start, s.end);
  return text;
}

std::string escape(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (auto m = next_tag(text, pos)) {
    out.append(text.substr(pos, m->begin - pos));
    std::string_view backslashes = text.substr(m->begin, m->bracket - m->begin);
    out.append(backslashes);
    out.append(backslashes);
    out += '\\';
    out.append(text.substr(m->bracket, m->end - m->bracket));
    pos = m->end;
  }
  out.append(text.substr(pos));
  if (!out.empty() && out.back() == '\\' && !(out.size() >= 2 && out[out.size() - 2] == '\\')) out += '\\';
  return out;
}

}  // namespace ravok::core::term
