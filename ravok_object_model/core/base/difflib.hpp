#pragma once
// Ratcliff/Obershelp ("gestalt pattern matching") similarity of two texts and
// the close-match search built on it, for did-you-mean suggestions. Texts are
// compared code point by code point, case included.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ravok_object_model::core {

/// One block of equal characters: a[a .. a+size) == b[b .. b+size).
struct MatchBlock {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t size = 0;
  friend bool operator==(const MatchBlock&, const MatchBlock&) = default;
};

/// Compares two texts (UTF-8). Positions and sizes count code points.
///
/// With `autojunk` (the default) and a second text of 200 characters or more,
/// a character occurring in it more than len/100 + 1 times does not seed a
/// block; blocks found are still widened over equal characters of any kind.
class SequenceMatcher {
public:
  SequenceMatcher(std::string_view a, std::string_view b, bool autojunk = true);

  void set_seqs(std::string_view a, std::string_view b);
  /// Replaces the first text; the index of the second is kept.
  void set_seq1(std::string_view a);
  /// Replaces the second text and rebuilds its index.
  void set_seq2(std::string_view b);

  /// The longest block of equal characters within a[alo, ahi) and b[blo, bhi);
  /// of equally long ones the one starting first in a, then first in b. An
  /// empty block is {alo, blo, 0}.
  MatchBlock find_longest_match(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const;
  MatchBlock find_longest_match() const;

  /// Non-overlapping blocks in ascending order, adjacent ones merged, closed by
  /// the empty block {len(a), len(b), 0}.
  std::vector<MatchBlock> get_matching_blocks() const;

  /// 2·M / (len(a) + len(b)); 1.0 when both are empty.
  double ratio() const;
  /// Upper bounds of ratio(), cheaper to compute.
  double quick_ratio() const;
  double real_quick_ratio() const;

private:
  void index_b();

  std::u32string a_;
  std::u32string b_;
  bool autojunk_;
  // Ascending positions in b of each character that may seed a block.
  std::unordered_map<char32_t, std::vector<std::size_t>> b2j_;
};

/// Similarity ratio of `a` and `b` (SequenceMatcher(a, b).ratio()).
double similarity_ratio(std::string_view a, std::string_view b);

/// The at most `n` possibilities whose ratio against `word` (possibility as
/// first text, word as second) is at least `cutoff`, best first; equal ratios
/// put the possibility that sorts later first. Raises ValueError
/// "n must be > 0: <n>" and "cutoff must be in [0.0, 1.0]: <cutoff>".
std::vector<std::string> get_close_matches(std::string_view word, const std::vector<std::string>& possibilities,
                                           int n = 3, double cutoff = 0.6);

}  // namespace ravok_object_model::core
