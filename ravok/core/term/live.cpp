#include "ravok/core/term/live.hpp"

#include <algorithm>
#include <chrono>

#include "ravok/core/term/console.hpp"
#include "ravok/core/term/output_lock.hpp"

namespace ravok::core::term {

namespace {

constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";

}  // namespace

Live::Live(std::shared_ptr<const Renderable> renderable, Console& console, LiveOptions options)
    : console_(console), options_(options), renderable_(std::move(renderable)) {}

Live::~Live() {
  try {
    stop();
  } catch (...) {
    // A failing stream must not escape a destructor.
  }
}

bool Live::is_started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void Live::start() {
  std::shared_ptr<const Renderable> first;
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    stop_requested_ = false;
    first = renderable_;
  }
  if (!console_.is_terminal()) return;
  {
    std::lock_guard out(detail::output_mutex());
    auto& region = detail::live_region();
    if (region.console) return;  // another display owns the screen
    region.console = &console_;
    region.drawn.clear();
    region.height = 0;
    detail::write_flush(console_.stream(), kHideCursor);
  }
  drawing_ = true;
  if (first) draw(*first);
  thread_ = std::thread([this] { run(); });
}

void Live::update(std::shared_ptr<const Renderable> renderable) {
  std::lock_guard lock(mutex_);
  renderable_ = std::move(renderable);
}

void Live::run() {
  auto period = std::chrono::duration<double>(1.0 / std::max(options_.refresh_per_second, 0.1));
  std::unique_lock lock(mutex_);
  while (!stop_requested_) {
    wake_.wait_for(lock, period, [this] { return stop_requested_; });
    if (stop_requested_) break;
    auto current = renderable_;
    lock.unlock();
    if (current) draw(*current);
    lock.lock();
  }
}

void Live::draw(const Renderable& renderable) {
  std::vector<Line> lines = console_.render(renderable);
  int height = std::max(console_.height(), 1);
  if (static_cast<int>(lines.size()) > height) lines.resize(static_cast<std::size_t>(height));
  std::string encoded = console_.encode(lines);
  if (!encoded.empty()) encoded.pop_back();  // the cursor stays at the end of the last line
  std::lock_guard out(detail::output_mutex());
  auto& region = detail::live_region();
  if (region.console != &console_) return;
  if (region.height > 0 && region.drawn == encoded) return;
  detail::write_flush(console_.stream(), detail::erase_sequence(region.height) + encoded);
  region.drawn = std::move(encoded);
  region.height = static_cast<int>(lines.size());
}

void Live::stop() {
  std::shared_ptr<const Renderable> last;
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    stop_requested_ = true;
    last = renderable_;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (drawing_) {
    if (!options_.transient && last) draw(*last);
    std::lock_guard out(detail::output_mutex());
    auto& region = detail::live_region();
    std::string tail = options_.transient ? detail::erase_sequence(region.height) : (region.height > 0 ? "\n" : "");
    detail::write_flush(console_.stream(), tail + kShowCursor);
    region = detail::LiveRegion{};
    drawing_ = false;
  } else if (!options_.transient && last) {
    console_.print(*last);
  }
  std::lock_guard lock(mutex_);
  started_ = false;
}

}  // namespace ravok::core::term
