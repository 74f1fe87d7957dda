#pragma once
// Spinners for waits of unknown length: an animated line in the brand colour
// on a terminal, a silent stand-in everywhere else, so that callers have one
// code path.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "ravok/core/term/text.hpp"

namespace ravok::core {

namespace term {
class Live;
}

inline constexpr std::array<std::string_view, 14> SPINNER_FRAMES_BAR = {
    "▁▂▃", "▂▃▄", "▃▄▅", "▄▅▆", "▅▆▇", "▆▇█", "▇█▇", "█▇▆", "▇▆▅", "▆▅▄", "▅▄▃", "▄▃▂", "▃▂▁", "▂▁▁"};
inline constexpr std::array<std::string_view, 6> SPINNER_FRAMES_PULSE = {"●○○", "●●○", "●●●", "○●●", "○○●", "○○○"};
inline constexpr std::array<std::string_view, 10> SPINNER_FRAMES_BRAILLE = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                                            "⠴", "⠦", "⠧", "⠇", "⠏"};

extern const std::array<std::string_view, 33> LOADING_QUIPS;

/// What every spinner offers: enter the scope, change the message, leave.
class SpinnerProtocol {
 public:
  virtual ~SpinnerProtocol() = default;
  virtual std::string message() const = 0;
  virtual SpinnerProtocol& enter() = 0;
  /// Leaves the scope. Never asks to suppress an exception (always false).
  virtual bool exit() = 0;
  virtual void update(std::string message) = 0;
};

struct BrandedSpinnerOptions {
  /// "bar", "pulse"; anything else gives the braille frames.
  std::string style = "bar";
  /// Seconds between frames.
  double speed = 0.1;
  /// Now and then show a loading quip instead of the message.
  bool use_quips = false;
};

/// The animated spinner: a frame in the brand colour and the dim message, on
/// a transient live display of the standard-output console, advanced by its
/// own thread. Leaving the scope (or destroying the spinner) stops and joins
/// that thread before the display is removed.
class BrandedSpinner final : public SpinnerProtocol {
 public:
  explicit BrandedSpinner(std::string message, BrandedSpinnerOptions options = {});
  ~BrandedSpinner() override;
  BrandedSpinner(const BrandedSpinner&) = delete;
  BrandedSpinner& operator=(const BrandedSpinner&) = delete;

  std::string message() const override;
  BrandedSpinner& enter() override;
  bool exit() override;
  void update(std::string message) override;

  std::span<const std::string_view> frames() const { return frames_; }
  std::string base_message() const;
  long long frame_index() const;
  bool is_running() const;

  /// The line of the current frame and message.
  term::Text _render() const;
  /// One animation step: next frame, and a quip decision every 40 frames.
  void _step();

 private:
  void run();
  term::Text render_locked() const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string message_;
  std::string base_message_;
  double speed_;
  bool use_quips_;
  std::span<const std::string_view> frames_;
  long long frame_idx_ = 0;
  int quip_counter_ = 0;
  static constexpr int kQuipInterval = 40;
  bool running_ = false;
  std::unique_ptr<term::Live> live_;
  std::thread thread_;
};

/// The silent spinner: holds its message and writes nothing.
class NullSpinner final : public SpinnerProtocol {
 public:
  explicit NullSpinner(std::string msg) : message_(std::move(msg)) {}
  std::string message() const override { return message_; }
  NullSpinner& enter() override { return *this; }
  bool exit() override { return false; }
  void update(std::string message) override { message_ = std::move(message); }

 private:
  std::string message_;
};

struct SpinnerOptions {
  std::string style = "bar";
  bool use_quips = false;
};

/// A branded spinner when standard output is an interactive terminal, the
/// output format is text and quiet mode is off; a silent one otherwise. The
/// spinner is returned not yet entered.
std::unique_ptr<SpinnerProtocol> spinner(std::string message, const SpinnerOptions& options = {});

/// Shows six different quips one after another on a branded spinner for about
/// `duration` seconds, then removes the line.
void startup_splash(double duration = 3.0);

/// Reseeds the generator of quips and the splash (tests).
void seed_spinner_random(std::uint64_t seed);

}  // namespace ravok::core
