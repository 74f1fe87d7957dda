#include "ravok/core/progress.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ravok/core/output.hpp"
#include "ravok/core/palette.hpp"
#include "ravok/core/term/live.hpp"

namespace ravok::core {

namespace {

std::string repeat(const std::string& s, long long n) {
  std::string out;
  for (long long i = 0; i < n; ++i) out += s;
  return out;
}

std::string composite(std::string_view a, std::string_view b) { return fmt::format("{} {}", a, b); }

struct Counts {
  long long success = 0, warning = 0, error = 0;
};

Counts count(const std::vector<std::string>& statuses) {
  Counts c;
  for (const auto& s : statuses) {
    if (s == "success")
      ++c.success;
    else if (s == "warning")
      ++c.warning;
    else if (s == "error")
      ++c.error;
  }
  return c;
}

std::string cell_style(const std::vector<std::string>& statuses, long long i, std::string_view fallback) {
  if (!statuses.empty() && i < static_cast<long long>(statuses.size())) {
    if (auto style = STYLES.get(statuses[static_cast<std::size_t>(i)])) return std::string(*style);
  }
  return std::string(fallback);
}

}  // namespace

term::Text render_progress_bar(long long completed, long long total, const ProgressBarOptions& options) {
  if (total == 0) return term::Text(repeat(options.empty_char, options.width) + "  0%");
  double progress = static_cast<double>(completed) / static_cast<double>(total);
  auto filled = static_cast<long long>(progress * options.width);
  long long empty = options.width - filled;
  std::string_view fallback = completed >= total ? STYLES.success : STYLES.info;
  term::Text bar;
  for (long long i = 0; i < filled; ++i) bar.append(options.filled_char, cell_style(options.statuses, i, fallback));
  if (empty > 0) bar.append(repeat(options.empty_char, empty), "dim");
  if (options.show_percentage) {
    auto percentage = static_cast<long long>(progress * 100);
    bar.append(fmt::format("  {}%", percentage), percentage < 100 ? STYLES.muted : STYLES.success);
  }
  return bar;
}

term::Text render_discrete_progress(long long completed, long long total, const DiscreteProgressOptions& options) {
  term::Text bar;
  for (long long i = 0; i < total; ++i) {
    if (i < completed)
      bar.append(options.filled_char, cell_style(options.statuses, i, STYLES.success));
    else if (options.current_idx && i == *options.current_idx)
      bar.append(options.current_char, "dim");
    else
      bar.append(options.empty_char, "dim");
  }
  return bar;
}

term::Text render_progress_tracker(long long completed, long long total, const ProgressTrackerRenderOptions& options) {
  term::Text text;
  text.append(
      render_progress_bar(completed, total, ProgressBarOptions{.width = options.width, .statuses = options.statuses}));
  text.append("\n\n");
  bool has_item = options.current_item && !options.current_item->empty();
  if (completed < total && has_item) {
    text.append("Processing: ", "dim");
    text.append(*options.current_item, STYLES.identifier);
  } else if (completed == total) {
    Counts c = count(options.statuses);
    std::string of_total = fmt::format("/{} valid", total);
    if (c.error > 0) {
      text.append(fmt::format("{}{}", c.success + c.warning, of_total), composite(STYLES.error, "bold"));
    } else if (c.warning > 0) {
      text.append(fmt::format("{}{}", total, of_total), composite(STYLES.warning, "bold"));
      text.append(fmt::format("  ({} warnings)", c.warning), composite(STYLES.muted, STYLES.warning));
    } else {
      text.append(fmt::format("{}{}", total, of_total), composite(STYLES.success, "bold"));
    }
  }
  return text;
}

term::Text render_discrete_progress_tracker(long long completed, long long total,
                                            const DiscreteTrackerOptions& options) {
  DiscreteProgressOptions bar_options;
  if (completed < total) bar_options.current_idx = completed;
  bar_options.statuses = options.statuses;
  term::Text text;
  text.append(render_discrete_progress(completed, total, bar_options));
  text.append("\n\n");
  if (completed < total) {
    text.append(fmt::format("{}/{} ", completed, total), "dim");
    text.append(options.current_item, STYLES.identifier);
    return text;
  }
  Counts c = count(options.statuses);
  long long valid = options.count_warnings_as_valid ? c.success + c.warning : c.success;
  std::string_view summary = c.error > 0 ? STYLES.error : c.warning > 0 ? STYLES.warning : STYLES.success;
  text.append(fmt::format("{}/{} {}", valid, total, options.completion_label), composite(summary, "bold"));
  if (c.warning > 0 && c.error == 0) {
    text.append("  ");
    text.append(fmt::format("({} warnings)", c.warning), composite(STYLES.muted, STYLES.warning));
  }
  return text;
}

ProgressTracker::ProgressTracker(long long total, std::optional<std::string> title, int width)
    : total_(total), title_(std::move(title)), width_(width) {}

ProgressTracker::~ProgressTracker() {
  try {
    exit();
  } catch (...) {
    // A failing stream must not escape a destructor.
  }
}

ProgressTracker& ProgressTracker::enter() {
  entered_ = true;
  bool structured = _structured_stdout_enabled();
  bool quiet = is_quiet();
  if (title_ && !title_->empty() && !quiet && !structured)
    console().print(fmt::format("[{}]{}[/]\n", STYLES.heading, *title_));
  if (console().is_terminal() && !quiet && !structured) {
    live_ = std::make_unique<term::Live>(std::make_shared<term::Text>(_render()), console(),
                                         term::LiveOptions{.refresh_per_second = 10});
    live_->start();
  }
  return *this;
}

void ProgressTracker::exit() {
  if (!entered_) return;
  entered_ = false;
  if (live_) {
    redraw();
    live_->stop();
  }
}

void ProgressTracker::redraw() {
  if (live_) live_->update(std::make_shared<term::Text>(_render()));
}

void ProgressTracker::update(std::string item_name) {
  current_item_ = std::move(item_name);
  redraw();
}

void ProgressTracker::complete(std::string status) {
  statuses_.push_back(std::move(status));
  ++completed_;
  redraw();
}

term::Text ProgressTracker::_render() const {
  return render_progress_tracker(
      completed_, total_,
      ProgressTrackerRenderOptions{.current_item = current_item_, .statuses = statuses_, .width = width_});
}

}  // namespace ravok::core
