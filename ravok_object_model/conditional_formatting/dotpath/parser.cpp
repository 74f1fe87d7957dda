#include "ravok_object_model/conditional_formatting/dotpath/parser.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::conditional_formatting::dotpath {

namespace {

const RE2& cf_segment_re() {
  static const RE2 re(R"(\.cf(\.|$))");
  return re;
}

const RE2& case_index_re() {
  static const RE2 re(R"(^case\[(\d+)\]$)");
  return re;
}

std::vector<std::string> split_dots(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

std::string kinds_list() {
  std::string out = "[";
  for (std::size_t i = 0; i < CF_KINDS.size(); ++i) {
    if (i > 0) out += ", ";
    out.append("'").append(CF_KINDS[i]).append("'");
  }
  return out + "]";
}

}  // namespace

std::optional<long long> CfPathSpec::case_index() const {
  for (const auto& segment : leaf) {
    std::string digits;
    if (RE2::FullMatch(segment, case_index_re(), &digits)) {
      // Strip leading zeros ourselves so a long run of them cannot overflow.
      auto first = digits.find_first_not_of('0');
      std::string_view significant =
          first == std::string::npos ? std::string_view("0") : std::string_view(digits).substr(first);
      if (significant.size() > 18) continue;  // beyond any real case list
      return std::stoll(std::string(significant));
    }
  }
  return std::nullopt;
}

Json CfPathSpec::to_json() const {
  Json out = Json::object();
  out["kind"] = kind ? Json(*kind) : Json(nullptr);
  Json segments = Json::array();
  for (const auto& segment : leaf) segments.push_back(segment);
  out["leaf"] = std::move(segments);
  out["raw_tail"] = raw_tail;
  return out;
}

std::pair<std::string, std::optional<CfPathSpec>> parse_cf_tail(std::string_view property_path) {
  re2::StringPiece input(property_path.data(), property_path.size());
  re2::StringPiece match;
  if (!cf_segment_re().Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) {
    return {std::string(property_path), std::nullopt};
  }
  std::size_t start = static_cast<std::size_t>(match.data() - input.data());
  std::size_t end = start + match.size();
  std::string prefix(property_path.substr(0, start));
  CfPathSpec spec;
  spec.raw_tail = std::string(property_path.substr(start));
  if (end >= property_path.size() && match.size() == 3) {
    return {prefix, spec};  // ends in ".cf"
  }
  std::string_view remainder = property_path.substr(end);
  if (remainder.empty()) return {prefix, spec};  // ends in ".cf."
  auto segments = split_dots(remainder);
  if (std::find(CF_KINDS.begin(), CF_KINDS.end(), segments.front()) == CF_KINDS.end()) {
    throw core::ValueError("Unknown CF kind '" + segments.front() + "' in path tail '" + spec.raw_tail +
                           "'. Expected one of: " + kinds_list());
  }
  spec.kind = segments.front();
  spec.leaf.assign(segments.begin() + 1, segments.end());
  return {prefix, spec};
}

}  // namespace ravok_object_model::conditional_formatting::dotpath
