#pragma once
// Progress bars drawn as styled text, and the item-by-item progress tracker
// that shows them in a live display.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravok/core/term/text.hpp"

namespace ravok::core {

namespace term {
class Live;
}

struct ProgressBarOptions {
  int width = 30;
  /// One status word per finished item ("success", "error", "warning").
  std::vector<std::string> statuses{};
  bool show_percentage = true;
  std::string filled_char = "█";
  std::string empty_char = "░";
};

/// A continuous bar of `width` cells and its percentage. Filled cell i takes
/// the palette style of status word i; others are cyan, or green when done.
term::Text render_progress_bar(long long completed, long long total, const ProgressBarOptions& options = {});

struct DiscreteProgressOptions {
  /// The item in progress: a dim `current_char` instead of `empty_char`.
  std::optional<long long> current_idx{};
  std::vector<std::string> statuses{};
  std::string filled_char = "▰";
  std::string empty_char = "▱";
  std::string current_char = "▰";
};

/// One cell per item, finished ones in the style of their status word.
term::Text render_discrete_progress(long long completed, long long total, const DiscreteProgressOptions& options = {});

struct ProgressTrackerRenderOptions {
  std::optional<std::string> current_item{};
  std::vector<std::string> statuses{};
  int width = 40;
};

/// The continuous bar, a blank line, then "Processing: <item>" or, once every
/// item is done, "n/total valid".
term::Text render_progress_tracker(long long completed, long long total,
                                   const ProgressTrackerRenderOptions& options = {});

struct DiscreteTrackerOptions {
  std::string current_item{};
  std::vector<std::string> statuses{};
  std::string completion_label = "valid";
  bool count_warnings_as_valid = true;
};

/// The discrete bar, a blank line, then "done/total <item>" or, once done,
/// "valid/total <label>" with a note on warnings.
term::Text render_discrete_progress_tracker(long long completed, long long total,
                                            const DiscreteTrackerOptions& options = {});

/// Progress over a known number of items, drawn live on a terminal between
/// `enter` and `exit`. Nothing is drawn in quiet mode, in JSON output mode or
/// when standard output is not a terminal; the title is printed unless quiet
/// or JSON. Leaving the scope leaves the last rendering on the screen.
class ProgressTracker {
 public:
  explicit ProgressTracker(long long total, std::optional<std::string> title = std::nullopt, int width = 40);
  /// Leaves the scope if it is still entered.
  ~ProgressTracker();
  ProgressTracker(const ProgressTracker&) = delete;
  ProgressTracker& operator=(const ProgressTracker&) = delete;

  ProgressTracker& enter();
  void exit();
  /// Names the item in hand; does not count.
  void update(std::string item_name);
  /// Records one finished item.
  void complete(std::string status = "success");

  long long total() const { return total_; }
  long long completed() const { return completed_; }
  const std::optional<std::string>& current_item() const { return current_item_; }
  const std::vector<std::string>& statuses() const { return statuses_; }
  bool is_live() const { return live_ != nullptr; }

  term::Text _render() const;

 private:
  void redraw();
  long long total_;
  std::optional<std::string> title_;
  int width_;
  long long completed_ = 0;
  std::optional<std::string> current_item_;
  std::vector<std::string> statuses_;
  std::unique_ptr<term::Live> live_;
  bool entered_ = false;
};

}  // namespace ravok::core
