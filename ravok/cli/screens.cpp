#include "ravok/cli/screens.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ravok/build_config.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/palette.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/core/term/panel.hpp"
#include "ravok/core/term/table.hpp"
#include "ravok/core/term/text.hpp"
#include "ravok/runtime_profile.hpp"
#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/core/files/discovery.hpp"
#include "ravok_object_model/core/files/legacy_converter.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok::cli {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
namespace term = core::term;

const std::array<std::string, 8> SPLASH_LOGO = {
    "",
    "  ██████╗  █████╗ ██╗   ██╗ ██████╗ ██╗  ██╗",
    "  ██╔══██╗██╔══██╗██║   ██║██╔═══██╗██║ ██╔╝",
    "  ██████╔╝███████║██║   ██║██║   ██║█████╔╝ ",
    "  ██╔══██╗██╔══██║╚██╗ ██╔╝██║   ██║██╔═██╗ ",
    "  ██║  ██║██║  ██║ ╚████╔╝ ╚██████╔╝██║  ██╗",
    "  ╚═╝  ╚═╝╚═╝  ╚═╝  ╚═══╝   ╚═════╝ ╚═╝  ╚═╝",
    "",
};

const std::string SPLASH_BASE_COLOR{core::STYLES.brand};
const std::string SPLASH_TAGLINE = "  [dim " + SPLASH_BASE_COLOR + "]Power BI report command-line[/]";

const std::array<std::string_view, 7> SHINE_GRADIENT = {"#ffc000", "#ffd04d", "#ffe699", "#fffacd",
                                                        "#ffe699", "#ffd04d", "#ffc000"};

namespace {

constexpr int LOGO_ROWS = static_cast<int>(std::tuple_size_v<decltype(SPLASH_LOGO)>);

std::vector<std::string> code_points(const std::string& row) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < row.size()) {
    std::size_t start = pos;
    rom::utf8_next(row, pos);
    out.push_back(row.substr(start, pos - start));
  }
  return out;
}

// The rows of one frame, each character coloured by `color_of(row, column)`.
void draw_frame(term::Console& console, const std::function<std::string_view(int, int)>& color_of) {
  console.print("");
  for (int r = 0; r < LOGO_ROWS; ++r) {
    term::Text line;
    auto chars = code_points(SPLASH_LOGO[r]);
    for (int k = 0; k < static_cast<int>(chars.size()); ++k) line.append(chars[k], color_of(r, k));
    console.print(line);
  }
  console.print("");
  console.print(SPLASH_TAGLINE);
}

void clear_screen(term::Console& console) { console.write_plain("\x1b[2J\x1b[H"); }

void real_sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

int logo_width() { return static_cast<int>(rom::utf8_length(SPLASH_LOGO[1])); }

}  // namespace

std::string_view shine_color(int frame, int row, int column) {
  int position = column + (LOGO_ROWS - 1 - row);
  int distance = std::abs(position - frame);
  return distance < static_cast<int>(SHINE_GRADIENT.size()) ? SHINE_GRADIENT[distance]
                                                            : std::string_view(SPLASH_BASE_COLOR);
}

void _show_static_splash(term::Console* target) {
  term::Console& console = target ? *target : core::console();
  console.print("");
  for (const auto& row : SPLASH_LOGO) console.print(term::Text(row, SPLASH_BASE_COLOR));
  console.print("");
  console.print(SPLASH_TAGLINE);
  console.print("");
}

void _show_splash_animation(term::Console& console, const std::function<void(double)>& sleep) {
  if (!_supports_splash_animation(console)) {
    _show_static_splash(&console);
    return;
  }
  for (int f = 0; f < SHINE_FRAMES; ++f) {
    clear_screen(console);
    draw_frame(console, [f](int r, int k) { return shine_color(f, r, k); });
    sleep(SHINE_DELAY);
  }
  const int last = logo_width() - 1;
  for (int t = 1; t <= TWINKLE_FRAMES; ++t) {
    clear_screen(console);
    draw_frame(console, [t, last](int r, int k) -> std::string_view {
      bool lit = k == last && ((t == 1 && r == 1) || (t == 3 && (r == 1 || r == 2)));
      return lit ? TWINKLE_STYLE : std::string_view(SPLASH_BASE_COLOR);
    });
    sleep(TWINKLE_DELAY);
  }
  clear_screen(console);
  _show_static_splash(&console);
  sleep(SETTLE_DELAY);
}

void _show_splash_animation() { _show_splash_animation(core::console(), real_sleep); }

void _show_welcome_screen(term::Console& console) {
  const bool installer = is_standalone_profile();
  term::Text text;
  text.append("Power BI reports as a tree of paths. Browse, edit and query them\n");
  text.append("with the commands you already know: ls, cat, tree and cp. Run DAX queries,\n");
  text.append("format visuals, manage themes and check schemas—all from the terminal.\n\n");
  text.append("Getting Started:\n", "bold cyan");
  text.append("  Human:  ", "bold");
  text.append("Try ");
  text.append("ravok ls", "yellow");
  text.append(" to list reports, ");
  text.append("ravok tree", "yellow");
  text.append(" to explore one, and ");
  text.append("ravok -i", "yellow");
  text.append(" for interactive mode\n");
  text.append(installer ? "  Install: " : "  Agent:  ", "bold");
  text.append(installer ? "This standalone build ships as a single executable with no separately installed "
                          "runtime to depend on\n\n"
                        : "Use --output-format json and --error-format json for machine-readable output\n\n");
  text.append("Run ", "dim");
  text.append("ravok --help", "dim yellow");
  text.append(" for full command list\n", "dim");
  text.append("Made by the ravok developers - version " + std::string(VERSION), "dim");
  console.print(term::Panel(std::move(text), term::PanelOptions{.border_style = "yellow", .padding_y = 1, .padding_x = 2}));
  console.print("");
}

void _show_welcome_screen() { _show_welcome_screen(core::console()); }

void _show_legacy_reports() {
  term::Console& console = core::console();
  fs::path base = rom::get_settings()->base_dir();
  auto reports = rom::find_legacy_reports(base);
  if (reports.empty()) {
    console.print("[green]No legacy format reports found.[/green]");
    console.print("[dim]Searched: " + term::escape(base.string()) + "[/dim]");
    return;
  }
  term::Table table(term::TableOptions{.title = "Legacy Format Reports (" + std::to_string(reports.size()) + " found)"});
  table.add_column("Report", "cyan");
  table.add_column("Path", "dim");
  for (const auto& r : reports) {
    fs::path shown = r.path;
    fs::path relative = r.path.lexically_relative(fs::absolute(base));
    if (!relative.empty() && *relative.begin() != "..") shown = relative;
    table.add_row({term::escape(r.name), term::escape(shown.string())});
  }
  console.print(table);
  console.print("");

  std::string message = rom::LegacyFormatError().message();
  auto blank = message.find("\n\n");
  std::string body = blank == std::string::npos ? message : message.substr(blank + 2);
  console.print(term::Panel(term::Text(body), term::PanelOptions{.title = "[yellow]Conversion Instructions[/yellow]",
                                                                 .border_style = "yellow"}));
}

}  // namespace ravok::cli
