#include "ravok_object_model/core/base/version.hpp"

#include <re2/re2.h>

#include <array>
#include <limits>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

// Group order below is fixed by kGroupNames; RE2 numbers groups left to right.
const RE2& version_pattern() {
  static const RE2 re(
      "(?i)v?"
      "(?:([0-9]+)!)?"                                          // 1 epoch
      "([0-9]+(?:\\.[0-9]+)*)"                                  // 2 release
      "(?:[-_.]?(alpha|a|beta|b|preview|pre|c|rc)[-_.]?([0-9]+)?)?"  // 3 pre letter, 4 pre number
      "(?:-([0-9]+)|[-_.]?(post|rev|r)[-_.]?([0-9]+)?)?"       // 5 implicit post, 6 post word, 7 post number
      "(?:[-_.]?(dev)[-_.]?([0-9]+)?)?"                         // 8 dev word, 9 dev number
      "(?:\\+([a-z0-9]+(?:[-_.][a-z0-9]+)*))?");                // 10 local
  return re;
}

constexpr int kGroups = 10;

std::string strip_zeros(std::string_view digits) {
  std::size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  return std::string(digits.substr(i));
}

std::strong_ordering compare_digits(const std::string& a, const std::string& b) noexcept {
  if (a.size() != b.size()) return a.size() <=> b.size();
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::uint64_t to_u64(const std::string& digits) noexcept {
  if (digits.size() > 20) return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    value = value * 10 + d;
  }
  return value;
}

std::string group_text(const re2::StringPiece& piece) { return std::string(piece.data(), piece.size()); }

std::string canonical_pre_letter(std::string_view letter) {
  if (letter == "alpha" || letter == "a") return "a";
  if (letter == "beta" || letter == "b") return "b";
  return "rc";
}

bool present(const re2::StringPiece& piece) { return piece.data() != nullptr; }

// The release with trailing zeros removed, so 1.0 and 1.0.0 compare equal.
std::size_t significant_length(const std::vector<std::string>& release) noexcept {
  std::size_t n = release.size();
  while (n > 0 && release[n - 1] == "0") --n;
  return n;
}

}  // namespace

Version::Version(std::string_view text) {
  std::string trimmed = strip(text);
  std::array<re2::StringPiece, kGroups + 1> groups;
  if (!version_pattern().Match(trimmed, 0, trimmed.size(), RE2::ANCHOR_BOTH, groups.data(),
                               kGroups + 1)) {
    throw InvalidVersion("Invalid version: " + py_repr(text));
  }
  if (present(groups[1])) epoch_ = strip_zeros(group_text(groups[1]));
  for (const std::string& part : split(group_text(groups[2]), '.')) release_.push_back(strip_zeros(part));

  if (present(groups[3])) {
    pre_ = Pre{canonical_pre_letter(ascii_lower(group_text(groups[3]))),
               present(groups[4]) ? strip_zeros(group_text(groups[4])) : "0"};
  }
  if (present(groups[5])) {
    post_ = strip_zeros(group_text(groups[5]));
  } else if (present(groups[6])) {
    post_ = present(groups[7]) ? strip_zeros(group_text(groups[7])) : "0";
  }
  if (present(groups[8])) dev_ = present(groups[9]) ? strip_zeros(group_text(groups[9])) : "0";
  if (present(groups[10])) {
    std::string label = ascii_lower(group_text(groups[10]));
    std::string piece;
    auto flush = [&] {
      bool numeric = !piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos;
      if (numeric) local_.emplace_back(std::in_place_index<0>, strip_zeros(piece));
      else local_.emplace_back(std::in_place_index<1>, piece);
      piece.clear();
    };
    for (char c : label) {
      if (c == '-' || c == '_' || c == '.') flush();
      else piece += c;
    }
    flush();
  }
}

std::optional<Version> Version::try_parse(std::string_view text) {
  try {
    return Version(text);
  } catch (const InvalidVersion&) {
    return std::nullopt;
  }
}

bool Version::is_valid(std::string_view text) { return try_parse(text).has_value(); }

std::uint64_t Version::major() const noexcept { return to_u64(release_.front()); }

std::uint64_t Version::epoch() const noexcept { return to_u64(epoch_); }

std::optional<std::string> Version::local() const {
  if (local_.empty()) return std::nullopt;
  std::string out;
  for (const LocalPart& part : local_) {
    if (!out.empty()) out += '.';
    out += part.index() == 0 ? std::get<0>(part) : std::get<1>(part);
  }
  return out;
}

std::string Version::str() const {
  std::string out;
  if (epoch_ != "0") out += epoch_ + "!";
  out += join(release_, ".");
  if (pre_) out += pre_->letter + pre_->number;
  if (post_) out += ".post" + *post_;
  if (dev_) out += ".dev" + *dev_;
  if (auto l = local()) out += "+" + *l;
  return out;
}

bool operator==(const Version& a, const Version& b) noexcept { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const Version& a, const Version& b) noexcept {
  if (auto c = compare_digits(a.epoch_, b.epoch_); c != 0) return c;

  std::size_t na = significant_length(a.release_);
  std::size_t nb = significant_length(b.release_);
  for (std::size_t i = 0; i < std::min(na, nb); ++i) {
    if (auto c = compare_digits(a.release_[i], b.release_[i]); c != 0) return c;
  }
  if (na != nb) return na <=> nb;

  // Pre-release rank: a dev release of the final version sorts before its
  // pre-releases; a final version sorts after them.
  auto pre_rank = [](const Version& v) {
    if (!v.pre_ && !v.post_ && v.dev_) return 0;
    if (!v.pre_) return 2;
    return 1;
  };
  if (auto c = pre_rank(a) <=> pre_rank(b); c != 0) return c;
  if (a.pre_ && b.pre_) {
    if (auto c = a.pre_->letter <=> b.pre_->letter; c != 0) return c;
    if (auto c = compare_digits(a.pre_->number, b.pre_->number); c != 0) return c;
  }

  if (a.post_.has_value() != b.post_.has_value()) return a.post_.has_value() ? std::strong_ordering::greater
                                                                              : std::strong_ordering::less;
  if (a.post_) {
    if (auto c = compare_digits(*a.post_, *b.post_); c != 0) return c;
  }

  if (a.dev_.has_value() != b.dev_.has_value()) return a.dev_.has_value() ? std::strong_ordering::less
                                                                            : std::strong_ordering::greater;
  if (a.dev_) {
    if (auto c = compare_digits(*a.dev_, *b.dev_); c != 0) return c;
  }

  // Local labels: none sorts first; words sort before numbers; a shorter
  // label that is a prefix of a longer one sorts first.
  for (std::size_t i = 0; i < std::min(a.local_.size(), b.local_.size()); ++i) {
    const Version::LocalPart& x = a.local_[i];
    const Version::LocalPart& y = b.local_[i];
    if (x.index() != y.index()) return x.index() == 0 ? std::strong_ordering::greater : std::strong_ordering::less;
    if (x.index() == 0) {
      if (auto c = compare_digits(std::get<0>(x), std::get<0>(y)); c != 0) return c;
    } else {
      if (auto c = std::get<1>(x) <=> std::get<1>(y); c != 0) return c;
    }
  }
  return a.local_.size() <=> b.local_.size();
}

}  // namespace ravok_object_model::core
