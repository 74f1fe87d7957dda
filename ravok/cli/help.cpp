#include "ravok/cli/help.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "ravok/build_config.hpp"
#include "ravok/cli/app.hpp"
#include "ravok/console.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok/core/term/panel.hpp"
#include "ravok/core/term/text.hpp"
#include "ravok/runtime_profile.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"

namespace ravok::cli {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
namespace term = core::term;
using ravok_object_model::Json;

namespace {

constexpr std::string_view AUTHORS = "the ravok developers";

}  // namespace

std::string _build_help_text(std::string_view fab_msg) {
  bool installer = is_standalone_profile();
  std::string lines[] = {
      installer ? "Self-contained editor for local Power BI reports (PBIR format)"
                : "Edit, check and convert local Power BI reports (PBIR format) from the terminal, scripts or agents",
      "",
      std::string(fab_msg),
      installer ? "[bold]Install:[/] One bundled executable, no separately installed runtime required"
                : "[bold]Agents:[/] use --output-format json and --error-format json",
      "",
      "[bold]Prerequisites:[/] Reports must be local and in PBIR format",
      "  Use [cyan]ravok download[/cyan] to get remote reports from Fabric",
      "",
      "[bold yellow]IMPORTANT:[/] Discover properties before setting them",
      "  [cyan]ravok schema types[/cyan]                List visual and entity types",
      "  [cyan]ravok schema describe card[/cyan]        List a type's objects + counts",
      "  [cyan]ravok schema describe card title[/cyan]  Show an object's properties, values, ranges",
      "",
      "[bold]Path syntax:[/] [cyan]Report.Report/Page.Page/Visual.Visual[/cyan]",
      "  Type suffixes (.Report, .Page, .Visual) are required",
      "  Active report: [cyan]ravok connect \"Report.Report\"[/cyan], then [cyan]ravok get settings[/cyan]",
      "  Connected targets: [cyan].[/cyan] selects the active item; page/visual paths may be report-relative",
      "  Glob patterns: [cyan]**/*.Visual[/cyan] (all visuals), [cyan]**/card*.Visual[/cyan] (fuzzy match)",
      "  Properties: [cyan]Visual.Visual.title.fontSize[/cyan] (dot notation after path)",
      "",
      "[dim]Made by " + std::string(AUTHORS) + " - version " + std::string(VERSION) + "[/dim]",
  };
  std::string text = lines[0];
  for (std::size_t i = 1; i < std::size(lines); ++i) text += "\n" + lines[i];
  return text;
}

// ---- sign-in status --------------------------------------------------------

FabAuthStatus fab_status_signed_in() { return {"✓", "green", "Authenticated"}; }
FabAuthStatus fab_status_not_signed_in() {
  return {"✗", "red", "Not signed in - Run [cyan]ravok auth login[/cyan]"};
}
FabAuthStatus fab_status_unavailable() {
  return {"?", "yellow", "Status unavailable - Run [cyan]ravok auth status[/cyan]"};
}

namespace {

double wall_clock_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A member as text: strings as they are, anything else in its printed form.
std::string member_text(const Json& object, const char* key, std::string_view fallback) {
  auto it = object.find(key);
  if (it == object.end()) return std::string(fallback);
  return it->is_string() ? it->get<std::string>() : rom::py_str(*it);
}

std::optional<FabAuthStatus> read_fresh_status(const fs::path& file, double now) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  try {
    Json data = rom::parse_json(rom::read_text_file(file));
    if (!data.is_object()) return std::nullopt;
    double timestamp = 0;
    if (auto it = data.find("timestamp"); it != data.end()) {
      if (!it->is_number()) return std::nullopt;
      timestamp = it->get<double>();
    }
    double age = now - timestamp;
    // A time in the future is not trusted: it would keep the entry fresh forever.
    if (age < 0 || age >= AUTH_STATUS_TTL_SECONDS) return std::nullopt;
    return FabAuthStatus{member_text(data, "status", "✗"), member_text(data, "color", "red"),
                         member_text(data, "message", "Not authenticated")};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_status(const fs::path& file, const FabAuthStatus& status, double now) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (!fs::is_directory(file.parent_path(), ec)) return;
  Json data = Json::object();
  data["timestamp"] = now;
  data["status"] = status.symbol;
  data["color"] = status.color;
  data["message"] = status.message;
  rom::DumpOptions dump;
  dump.indent = std::nullopt;
  dump.ensure_ascii = true;
  try {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << rom::dumps_json(data, dump);
  } catch (const std::exception&) {
    // The status is still good for this run; the next one checks again.
  }
}

}  // namespace

FabAuthStatus _get_fab_auth_status_cached(bool refresh_if_missing, const AuthStatusOptions& options) {
  fs::path file = options.cache_file ? *options.cache_file : rom::get_app_paths().auth_status_file;
  double now = options.now ? *options.now : wall_clock_now();
  if (auto cached = read_fresh_status(file, now)) return *cached;
  if (!refresh_if_missing) return fab_status_unavailable();

  FabAuthStatus status = fab_status_not_signed_in();
  try {
    if (options.ensure_available)
      options.ensure_available();
    else
      ravok_object_model::integrations::get_fabric_operations()->ensure_available();
    status = fab_status_signed_in();
  } catch (const ravok_object_model::integrations::FabricError&) {
  }
  write_status(file, status, now);
  return status;
}

std::string fab_status_line(const FabAuthStatus& status) {
  return "Fabric: [" + status.color + "]" + status.symbol + "[/] " + status.message;
}

std::string _get_help_text(bool refresh_fab_status, const AuthStatusOptions& options) {
  return _build_help_text(fab_status_line(_get_fab_auth_status_cached(refresh_fab_status, options)));
}

void _hydrate_top_level_help(OrderedGroup& root) { root.set_help(_get_help_text(false)); }

// ---- help screens -----------------------------------------------------------

namespace {

// Rows of cells: every column but the last as wide as its widest cell, the
// last one wrapped into the room that is left.
class HelpRows : public term::Renderable {
 public:
  void add(std::vector<term::Text> cells) { rows_.push_back(std::move(cells)); }
  bool empty() const { return rows_.empty(); }

  std::vector<term::Line> render(int width) const override {
    std::size_t columns = 0;
    for (const auto& r : rows_) columns = std::max(columns, r.size());
    std::vector<int> widths(columns, 0);
    for (const auto& r : rows_) {
      for (std::size_t c = 0; c + 1 < r.size(); ++c) widths[c] = std::max(widths[c], r[c].cell_len());
    }
    int lead = 0;
    for (std::size_t c = 0; c + 1 < columns; ++c) lead += widths[c] ? widths[c] + 2 : 0;
    lead = std::min(lead, std::max(width - 20, 0));
    int room = std::max(width - lead, 10);

    std::vector<term::Line> out;
    for (const auto& r : rows_) {
      term::Line first;
      for (std::size_t c = 0; c + 1 < columns; ++c) {
        if (!widths[c]) continue;
        term::Text cell = c + 1 < r.size() ? r[c] : term::Text();
        for (auto& seg : cell.to_line(widths[c], term::Justify::Left)) first.push_back(seg);
        term::pad_line(first, 2);
      }
      std::vector<term::Text> last = r.size() == columns ? r.back().wrap(room) : std::vector<term::Text>{};
      if (last.empty()) last.emplace_back();
      for (std::size_t i = 0; i < last.size(); ++i) {
        term::Line line;
        if (i == 0) {
          line = first;
        } else {
          term::pad_line(line, term::line_cell_len(first));
        }
        for (auto& seg : last[i].to_line()) line.push_back(seg);
        out.push_back(std::move(line));
      }
    }
    return out;
  }

  term::Measurement measure(int max_width) const override { return {std::min(max_width, 20), max_width}; }

 private:
  std::vector<std::vector<term::Text>> rows_;
};

std::string first_line(std::string_view text) {
  auto nl = text.find('\n');
  return std::string(nl == std::string_view::npos ? text : text.substr(0, nl));
}

bool is_hidden(const CLI::Option* o) { return o->get_group().empty(); }
bool is_hidden(const CLI::App* a) { return a->get_group().empty(); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string metavar(const CLI::Option* o) {
  auto choices = option_choices(o);
  if (!choices.empty()) {
    std::string m = "[";
    for (std::size_t i = 0; i < choices.size(); ++i) m += (i ? "|" : "") + choices[i];
    return m + "]";
  }
  std::string type = o->get_type_name();
  return type.empty() ? "TEXT" : type;
}

std::vector<term::Text> option_row(const CLI::Option* o) {
  std::string longs, shorts;
  for (const auto& l : o->get_lnames()) longs += (longs.empty() ? "--" : "/--") + l;
  for (const auto& s : o->get_snames()) shorts += (shorts.empty() ? "-" : ", -") + s;
  term::Text name(longs.empty() ? shorts : longs, "bold cyan");
  if (takes_value(o)) name.append(" " + metavar(o), "bold yellow");
  term::Text description = term::render_markup(o->get_description());
  if (takes_value(o) && !o->get_default_str().empty())
    description.append(" [default: " + o->get_default_str() + "]", "dim");
  if (o->get_required()) description.append(" [required]", "dim red");
  return {name, term::Text(longs.empty() ? "" : shorts, "bold green"), description};
}

std::shared_ptr<const term::Renderable> panel(std::shared_ptr<HelpRows> rows, std::string title) {
  return std::make_shared<term::Panel>(rows, term::PanelOptions{.title = std::move(title), .border_style = "dim"});
}

void add_option_panels(term::Group& screen, const CLI::App& app) {
  auto arguments = std::make_shared<HelpRows>();
  auto options = std::make_shared<HelpRows>();
  for (const CLI::Option* o : app.get_options()) {
    if (is_hidden(o)) continue;
    if (!o->nonpositional()) {
      term::Text name(upper(o->get_name()), "bold cyan");
      term::Text description = term::render_markup(o->get_description());
      if (o->get_required()) description.append(" [required]", "dim red");
      arguments->add({name, term::Text(metavar(o), "bold yellow"), description});
    } else {
      options->add(option_row(o));
    }
  }
  if (!arguments->empty()) screen.add(panel(arguments, "Arguments"));
  if (!options->empty()) screen.add(panel(options, "Options"));
}

std::vector<term::Text> command_row(std::string_view name, std::string_view help) {
  return {term::Text(std::string(name), "bold cyan"), term::render_markup(first_line(help))};
}

}  // namespace

std::string command_path(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* a = &app; a; a = a->get_parent()) names.push_back(a->get_name());
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : " ") + *it;
  return path;
}

std::string usage_line(const CLI::App& app, const OrderedGroup& root) {
  std::string line = "Usage: " + command_path(app) + " [OPTIONS]";
  bool has_commands = &app == &root.cli() || is_group(&app) ||
                      !app.get_subcommands([](const CLI::App*) { return true; }).empty();
  if (has_commands) return line + " COMMAND [ARGS]...";
  for (const CLI::Option* o : app.get_options()) {
    if (o->nonpositional()) continue;
    std::string name = upper(o->get_name());
    if (o->get_expected_max() > 1) name += "...";
    line += o->get_required() ? " " + name : " [" + name + "]";
  }
  return line;
}

std::shared_ptr<term::Renderable> help_renderable(const CLI::App& app, const OrderedGroup& root) {
  auto screen = std::make_shared<term::Group>();
  screen->add(term::Text(usage_line(app, root)));
  screen->add(term::Text());
  bool is_root = &app == &root.cli();
  std::string description = is_root ? root.help() : app.get_description();
  if (!description.empty()) {
    screen->add(term::render_markup(description));
    screen->add(term::Text());
  }
  add_option_panels(*screen, app);

  if (is_root) {
    // One panel per title, in the order the listing first reaches it.
    std::vector<std::pair<std::string, std::shared_ptr<HelpRows>>> panels;
    for (const std::string& name : root.list_commands()) {
      const RootEntry* entry = root.find(name);
      if (!entry || entry->placement.hidden) continue;
      std::string title = entry->placement.panel.value_or("Commands");
      auto it = std::find_if(panels.begin(), panels.end(), [&](const auto& p) { return p.first == title; });
      if (it == panels.end()) it = panels.insert(panels.end(), {title, std::make_shared<HelpRows>()});
      std::string help = entry->help.empty() ? entry->app->get_description() : entry->help;
      it->second->add(command_row(name, help));
    }
    for (auto& [title, rows] : panels) screen->add(panel(rows, title));
  } else {
    auto rows = std::make_shared<HelpRows>();
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      if (is_hidden(sub)) continue;
      rows->add(command_row(sub->get_name(), sub->get_description()));
    }
    if (!rows->empty()) screen->add(panel(rows, "Commands"));
  }
  return screen;
}

void print_help(const CLI::App& app, const OrderedGroup& root, term::Console& console) {
  console.print(*help_renderable(app, root));
}

namespace {

class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(const OrderedGroup& root) : root_(root) {}

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::ostringstream out;
    ravok::Console plain(term::ConsoleOptions{.file = &out, .color_system = term::ColorSystem::None});
    print_help(*app, root_, plain);
    return out.str();
  }

 private:
  const OrderedGroup& root_;
};

}  // namespace

std::shared_ptr<CLI::FormatterBase> make_help_formatter(const OrderedGroup& root) {
  return std::make_shared<HelpFormatter>(root);
}

}  // namespace ravok::cli
