#include "ravok_object_model/core/base/difflib.hpp"

#include <algorithm>
#include <tuple>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

std::u32string decode(std::string_view text) {
  std::vector<char32_t> cps = utf8_decode(text);
  return std::u32string(cps.begin(), cps.end());
}

double calculate_ratio(std::size_t matches, std::size_t length) {
  if (length == 0) return 1.0;
  return 2.0 * static_cast<double>(matches) / static_cast<double>(length);
}

}  // namespace

SequenceMatcher::SequenceMatcher(std::string_view a, std::string_view b, bool autojunk)
    : a_(decode(a)), b_(decode(b)), autojunk_(autojunk) {
  index_b();
}

void SequenceMatcher::set_seqs(std::string_view a, std::string_view b) {
  set_seq1(a);
  set_seq2(b);
}

void SequenceMatcher::set_seq1(std::string_view a) { a_ = decode(a); }

void SequenceMatcher::set_seq2(std::string_view b) {
  b_ = decode(b);
  index_b();
}

void SequenceMatcher::index_b() {
  b2j_.clear();
  for (std::size_t j = 0; j < b_.size(); ++j) b2j_[b_[j]].push_back(j);
  const std::size_t n = b_.size();
  if (autojunk_ && n >= 200) {
    // Very frequent characters would make every row of the search touch most
    // of b; they only widen blocks, never seed them.
    const std::size_t ntest = n / 100 + 1;
    for (auto it = b2j_.begin(); it != b2j_.end();) {
      if (it->second.size() > ntest) it = b2j_.erase(it);
      else ++it;
    }
  }
}

MatchBlock SequenceMatcher::find_longest_match() const { return find_longest_match(0, a_.size(), 0, b_.size()); }

MatchBlock SequenceMatcher::find_longest_match(std::size_t alo, std::size_t ahi, std::size_t blo,
                                               std::size_t bhi) const {
  std::size_t besti = alo, bestj = blo, bestsize = 0;
  // Length of the block ending at (i - 1, j) for the previous row, indexed by
  // j + 1; only the touched cells are reset between rows.
  std::vector<std::size_t> prev(b_.size() + 1, 0), cur(b_.size() + 1, 0);
  std::vector<std::size_t> prev_touched, cur_touched;
  for (std::size_t i = alo; i < ahi; ++i) {
    auto found = b2j_.find(a_[i]);
    if (found != b2j_.end()) {
      for (std::size_t j : found->second) {
        if (j < blo) continue;
        if (j >= bhi) break;
        std::size_t k = prev[j] + 1;  // prev[j] holds the length ending at j - 1
        cur[j + 1] = k;
        cur_touched.push_back(j + 1);
        if (k > bestsize) {
          besti = i + 1 - k;
          bestj = j + 1 - k;
          bestsize = k;
        }
      }
    }
    for (std::size_t idx : prev_touched) prev[idx] = 0;
    prev_touched.clear();
    std::swap(prev, cur);
    std::swap(prev_touched, cur_touched);
  }
  while (besti > alo && bestj > blo && a_[besti - 1] == b_[bestj - 1]) {
    --besti;
    --bestj;
    ++bestsize;
  }
  while (besti + bestsize < ahi && bestj + bestsize < bhi && a_[besti + bestsize] == b_[bestj + bestsize]) {
    ++bestsize;
  }
  return {besti, bestj, bestsize};
}

std::vector<MatchBlock> SequenceMatcher::get_matching_blocks() const {
  const std::size_t la = a_.size(), lb = b_.size();
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> queue{{0, la, 0, lb}};
  std::vector<MatchBlock> blocks;
  while (!queue.empty()) {
    auto [alo, ahi, blo, bhi] = queue.back();
    queue.pop_back();
    MatchBlock m = find_longest_match(alo, ahi, blo, bhi);
    if (m.size == 0) continue;
    blocks.push_back(m);
    if (alo < m.a && blo < m.b) queue.emplace_back(alo, m.a, blo, m.b);
    if (m.a + m.size < ahi && m.b + m.size < bhi) queue.emplace_back(m.a + m.size, ahi, m.b + m.size, bhi);
  }
  std::sort(blocks.begin(), blocks.end(), [](const MatchBlock& x, const MatchBlock& y) {
    return std::tie(x.a, x.b, x.size) < std::tie(y.a, y.b, y.size);
  });
  std::vector<MatchBlock> merged;
  MatchBlock run{0, 0, 0};
  for (const MatchBlock& m : blocks) {
    if (run.a + run.size == m.a && run.b + run.size == m.b) {
      run.size += m.size;
    } else {
      if (run.size) merged.push_back(run);
      run = m;
    }
  }
  if (run.size) merged.push_back(run);
  merged.push_back({la, lb, 0});
  return merged;
}

double SequenceMatcher::ratio() const {
  std::size_t matches = 0;
  for (const MatchBlock& m : get_matching_blocks()) matches += m.size;
  return calculate_ratio(matches, a_.size() + b_.size());
}

double SequenceMatcher::quick_ratio() const {
  std::unordered_map<char32_t, std::ptrdiff_t> available;
  for (char32_t c : b_) ++available[c];
  std::size_t matches = 0;
  for (char32_t c : a_) {
    auto it = available.find(c);
    if (it != available.end() && it->second > 0) {
      --it->second;
      ++matches;
    }
  }
  return calculate_ratio(matches, a_.size() + b_.size());
}

double SequenceMatcher::real_quick_ratio() const {
  return calculate_ratio(std::min(a_.size(), b_.size()), a_.size() + b_.size());
}

double similarity_ratio(std::string_view a, std::string_view b) { return SequenceMatcher(a, b).ratio(); }

std::vector<std::string> get_close_matches(std::string_view word, const std::vector<std::string>& possibilities,
                                           int n, double cutoff) {
  if (n <= 0) throw ValueError("n must be > 0: " + std::to_string(n));
  if (!(cutoff >= 0.0 && cutoff <= 1.0)) throw ValueError("cutoff must be in [0.0, 1.0]: " + py_float_repr(cutoff));
  std::vector<std::pair<double, const std::string*>> scored;
  SequenceMatcher matcher("", word);
  for (const std::string& candidate : possibilities) {
    matcher.set_seq1(candidate);
    if (matcher.real_quick_ratio() >= cutoff && matcher.quick_ratio() >= cutoff) {
      double score = matcher.ratio();
      if (score >= cutoff) scored.emplace_back(score, &candidate);
    }
  }
  std::sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first > y.first;
    return *x.second > *y.second;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < scored.size() && i < static_cast<std::size_t>(n); ++i) out.push_back(*scored[i].second);
  return out;
}

}  // namespace ravok_object_model::core
