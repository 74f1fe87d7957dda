#include "ravok/core/term/console.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "ravok/core/term/cells.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/core/term/output_lock.hpp"
#include "ravok/core/term/text.hpp"

namespace ravok::core::term {

namespace detail {

std::mutex& output_mutex() {
  static std::mutex m;
  return m;
}

LiveRegion& live_region() {
  static LiveRegion r;
  return r;
}

std::string erase_sequence(int height) {
  if (height <= 0) return {};
  std::string out = "\r\x1b[2K";
  for (int i = 1; i < height; ++i) out += "\x1b[1A\x1b[2K";
  return out;
}

void write_flush(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace detail

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Tabs stop every eight cells, counted from the start of each line.
Text expand_tabs(const Text& text) {
  const std::string& s = text.plain();
  if (s.find('\t') == std::string::npos) return text;
  std::string plain;
  std::vector<std::size_t> map(s.size() + 1, 0);
  int column = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    map[i] = plain.size();
    if (s[i] == '\t') {
      int n = 8 - column % 8;
      plain.append(static_cast<std::size_t>(n), ' ');
      column += n;
    } else if (s[i] == '\n') {
      plain += '\n';
      column = 0;
    } else {
      plain += s[i];
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
        std::size_t end = i + 1;
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
        column += cell_len(std::string_view(s.data() + i, end - i));
      }
    }
  }
  map[s.size()] = plain.size();
  Text out(std::move(plain), text.style());
  out.justify = text.justify;
  out.overflow = text.overflow;
  out.no_wrap = text.no_wrap;
  for (const auto& span : text.spans()) out.stylize(span.style, map[span.start], map[span.end]);
  return out;
}

// Control characters would move the cursor or start escape sequences of their
// own: only printable text reaches the terminal. Tabs are shown as a blank.
void append_sanitized(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;  // C1 control
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

Console::Console(ConsoleOptions options) : options_(std::move(options)) {}

void Console::reconfigure(ConsoleOptions options) {
  std::lock_guard lock(detail::output_mutex());
  options_ = std::move(options);
}

std::ostream& Console::stream() const {
  if (options_.file) return *options_.file;
  return options_.to_stderr ? std::cerr : std::cout;
}

bool Console::is_tty_device() const {
  if (options_.file) return false;
  return ::isatty(options_.to_stderr ? STDERR_FILENO : STDOUT_FILENO) == 1;
}

bool Console::is_terminal() const {
  if (options_.force_terminal) return *options_.force_terminal;
  return is_tty_device();
}

Size Console::size() const {
  Size size;
  if (is_tty_device()) {
    struct winsize ws {};
    if (::ioctl(options_.to_stderr ? STDERR_FILENO : STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
      if (ws.ws_col > 0) size.width = ws.ws_col;
      if (ws.ws_row > 0) size.height = ws.ws_row;
    }
  }
  if (options_.width) size.width = *options_.width;
  if (options_.height) size.height = *options_.height;
  return size;
}

void Console::set_size(Size size) {
  std::lock_guard lock(detail::output_mutex());
  options_.width = size.width;
  options_.height = size.height;
}

ColorSystem Console::color_system() const {
  if (options_.color_system) return *options_.color_system;
  if (!is_terminal()) return ColorSystem::None;
  std::string term = env("TERM");
  if (term == "dumb" || term == "unknown") return ColorSystem::None;
  std::string colorterm = env("COLORTERM");
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorSystem::TrueColor;
  if (term.find("256") != std::string::npos) return ColorSystem::EightBit;
  return ColorSystem::Standard;
}

bool Console::no_color() const { return !env("NO_COLOR").empty(); }

std::vector<Line> Console::render(const Renderable& renderable) const {
  return renderable.render(std::max(width(), 1));
}

std::string Console::encode(const std::vector<Line>& lines) const {
  ColorSystem system = color_system();
  bool strip_colors = no_color();
  std::string out;
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size();) {
      // Neighbours with one style share one escape sequence.
      std::size_t j = i + 1;
      while (j < line.size() && line[j].style == line[i].style) ++j;
      std::string sgr = line[i].style.sgr(system, strip_colors);
      if (!sgr.empty()) out += "\x1b[" + sgr + "m";
      for (std::size_t k = i; k < j; ++k) append_sanitized(out, line[k].text);
      if (!sgr.empty()) out += "\x1b[0m";
      i = j;
    }
    out += '\n';
  }
  return out;
}

void Console::print(std::string_view markup) { print(expand_tabs(render_markup(markup))); }

void Console::print(const Renderable& renderable) { write_plain(encode(render(renderable))); }

void Console::write_plain(std::string_view text) {
  std::lock_guard lock(detail::output_mutex());
  auto& region = detail::live_region();
  bool around_live = region.console && region.height > 0 &&
                     (region.console == this || (is_tty_device() && region.console->is_tty_device()));
  if (!around_live) {
    detail::write_flush(stream(), text);
    return;
  }
  // Printed lines go above the live display, which is drawn again below them.
  std::ostream& live_out = region.console->stream();
  detail::write_flush(live_out, detail::erase_sequence(region.height));
  detail::write_flush(stream(), text);
  detail::write_flush(live_out, region.drawn);
}

}  // namespace ravok::core::term
