#include "ravok/core/spinner.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <vector>

#include "ravok/core/output.hpp"
#include "ravok/core/palette.hpp"
#include "ravok/core/term/live.hpp"

namespace ravok::core {

const std::array<std::string_view, 33> LOADING_QUIPS = {
    "Counting the visuals twice...",
    "Aligning everything to the grid...",
    "Renaming Page 1 to something better...",
    "Looking for the slicer that filters everything...",
    "Choosing a colour that is not the default blue...",
    "Measuring twice, saving once...",
    "Folding the filter pane away...",
    "Sorting pages by importance...",
    "Polishing the card titles...",
    "Checking that the legend still fits...",
    "Nudging a visual one pixel left...",
    "Reading the schema so you don't have to...",
    "Untangling a bookmark group...",
    "Matching the theme colours...",
    "Giving the table a header...",
    "Shrinking a chart that was too big...",
    "Weighing line chart against area chart...",
    "Asking the matrix to expand...",
    "Finding the page nobody visits...",
    "Making the tooltip page useful...",
    "Straightening the z-order...",
    "Swapping pie for bar...",
    "Filling an empty canvas...",
    "Trimming the trailing zeros...",
    "Teaching the gauge to behave...",
    "Giving every visual a title...",
    "Lining up the KPI cards...",
    "Dusting off an old bookmark...",
    "Hunting for hidden visuals...",
    "Tidying the report-level filters...",
    "Packing the report for the trip...",
    "Sketching the next page...",
    "Double-checking the drillthrough...",
};

namespace {

struct Random {
  std::mutex mutex;
  std::mt19937_64 engine{std::random_device{}()};
};

Random& process_random() {
  static Random r;
  return r;
}

double uniform() {
  auto& r = process_random();
  std::lock_guard lock(r.mutex);
  return std::uniform_real_distribution<double>(0.0, 1.0)(r.engine);
}

std::size_t pick(std::size_t n) {
  auto& r = process_random();
  std::lock_guard lock(r.mutex);
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(r.engine);
}

std::span<const std::string_view> frames_for(std::string_view style) {
  if (style == "bar") return SPINNER_FRAMES_BAR;
  if (style == "pulse") return SPINNER_FRAMES_PULSE;
  return SPINNER_FRAMES_BRAILLE;
}

}  // namespace

void seed_spinner_random(std::uint64_t seed) {
  auto& r = process_random();
  std::lock_guard lock(r.mutex);
  r.engine.seed(seed);
}

BrandedSpinner::BrandedSpinner(std::string message, BrandedSpinnerOptions options)
    : message_(message),
      base_message_(std::move(message)),
      speed_(options.speed),
      use_quips_(options.use_quips),
      frames_(frames_for(options.style)) {}

BrandedSpinner::~BrandedSpinner() {
  try {
    exit();
  } catch (...) {
    // A failing stream must not escape a destructor.
  }
}

std::string BrandedSpinner::message() const {
  std::lock_guard lock(mutex_);
  return message_;
}

std::string BrandedSpinner::base_message() const {
  std::lock_guard lock(mutex_);
  return base_message_;
}

long long BrandedSpinner::frame_index() const {
  std::lock_guard lock(mutex_);
  return frame_idx_;
}

bool BrandedSpinner::is_running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

term::Text BrandedSpinner::render_locked() const {
  term::Text line;
  line.append(frames_[static_cast<std::size_t>(frame_idx_) % frames_.size()], STYLES.brand);
  line.append("  ");
  line.append(message_, "dim");
  return line;
}

term::Text BrandedSpinner::_render() const {
  std::lock_guard lock(mutex_);
  return render_locked();
}

void BrandedSpinner::_step() {
  std::lock_guard lock(mutex_);
  ++frame_idx_;
  if (use_quips_ && ++quip_counter_ >= kQuipInterval) {
    quip_counter_ = 0;
    if (uniform() < 0.3)
      message_ = std::string(LOADING_QUIPS[pick(LOADING_QUIPS.size())]);
    else
      message_ = base_message_;
  }
}

BrandedSpinner& BrandedSpinner::enter() {
  std::lock_guard lock(mutex_);
  if (running_ || thread_.joinable()) return *this;
  live_ = std::make_unique<term::Live>(std::make_shared<term::Text>(render_locked()), console(),
                                       term::LiveOptions{.refresh_per_second = 20, .transient = true});
  live_->start();
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return *this;
}

void BrandedSpinner::run() {
  auto period = std::chrono::duration<double>(speed_);
  std::unique_lock lock(mutex_);
  while (running_) {
    lock.unlock();
    _step();
    auto line = std::make_shared<term::Text>(_render());
    live_->update(std::move(line));
    lock.lock();
    wake_.wait_for(lock, period, [this] { return !running_; });
  }
}

bool BrandedSpinner::exit() {
  {
    std::lock_guard lock(mutex_);
    if (!running_ && !thread_.joinable()) return false;
    running_ = false;
  }
  wake_.notify_all();
  // The thread wakes at once on the stop flag; joining it keeps the spinner
  // and its display alive for as long as the thread may touch them.
  if (thread_.joinable()) thread_.join();
  if (live_) live_->stop();
  return false;
}

void BrandedSpinner::update(std::string message) {
  std::shared_ptr<term::Text> line;
  {
    std::lock_guard lock(mutex_);
    message_ = std::move(message);
    if (live_) line = std::make_shared<term::Text>(render_locked());
  }
  if (line) live_->update(std::move(line));
}

std::unique_ptr<SpinnerProtocol> spinner(std::string message, const SpinnerOptions& options) {
  if (is_quiet() || _structured_stdout_enabled() || !console().is_terminal())
    return std::make_unique<NullSpinner>(std::move(message));
  return std::make_unique<BrandedSpinner>(
      std::move(message), BrandedSpinnerOptions{.style = options.style, .use_quips = options.use_quips});
}

void startup_splash(double duration) {
  std::vector<std::size_t> order(LOADING_QUIPS.size());
  std::iota(order.begin(), order.end(), 0);
  {
    auto& r = process_random();
    std::lock_guard lock(r.mutex);
    std::shuffle(order.begin(), order.end(), r.engine);
  }
  order.resize(std::min<std::size_t>(6, order.size()));
  auto interval = std::chrono::duration<double>(duration / static_cast<double>(order.size()));
  BrandedSpinner splash{std::string(LOADING_QUIPS[order[0]]), BrandedSpinnerOptions{.style = "bar"}};
  splash.enter();
  for (std::size_t i = 1; i < order.size(); ++i) {
    std::this_thread::sleep_for(interval);
    splash.update(std::string(LOADING_QUIPS[order[i]]));
  }
  std::this_thread::sleep_for(interval);
  splash.exit();
}

}  // namespace ravok::core
