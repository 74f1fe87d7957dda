#pragma once
// A live display: content redrawn in place on a terminal from a refresh
// thread, replaceable from any thread, erased on stop when transient.

#include <concepts>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ravok/core/term/renderable.hpp"

namespace ravok::core::term {

class Console;

struct LiveOptions {
  double refresh_per_second = 4.0;
  /// Erase the display when it stops instead of leaving its last content.
  bool transient = false;
};

class Live {
 public:
  Live(std::shared_ptr<const Renderable> renderable, Console& console, LiveOptions options = {});
  /// Stops the display (and joins its thread) if it is still running.
  ~Live();
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  /// Draws the first content and starts refreshing. On a console that is not a
  /// terminal, or while another live display is drawn, nothing is drawn until
  /// the stop.
  void start();
  /// Replaces the content; drawn at the next refresh. Safe from any thread.
  void update(std::shared_ptr<const Renderable> renderable);
  template <std::derived_from<Renderable> T>
  void update(T renderable) {
    update(std::shared_ptr<const Renderable>(std::make_shared<T>(std::move(renderable))));
  }
  /// Stops refreshing and waits for the refresh thread. A transient display is
  /// erased; otherwise its last content stays (and is printed once when it was
  /// never drawn).
  void stop();
  bool is_started() const;

 private:
  void run();
  void draw(const Renderable& renderable);

  Console& console_;
  LiveOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<const Renderable> renderable_;
  bool started_ = false;
  bool stop_requested_ = false;
  bool drawing_ = false;  // owns the live region; touched by start/stop only
  std::thread thread_;
};

}  // namespace ravok::core::term
