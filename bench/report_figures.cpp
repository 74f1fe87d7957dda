// Figures for reading and validating a whole report, run by bench/compare.sh:
//   generate OUT [--corpus DIR]   builds a large report folder OUT/Large.Report
//   files FOLDER                  the files `parse` and `validate` read, one a line
//   parse FOLDER [--repeat N]     best wall time of reading and parsing them all
//   validate FOLDER [--threads N] [--repeat N]
//                                 best wall time of validate_report_files, peak memory
//   turns FOLDER [--repeat N]     parse and one-thread validate taken in turns, best of each
//   same FOLDER [--threads N]     whether one thread and N threads find the same
//   startup N PROGRAM [ARGS...] [--versus PROGRAM [ARGS...]]
//                                 median wall and processor time of N runs of a
//                                 program (and of another, run in turns with it)
// Times are printed as "key=value" lines so that a script can read them.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/validation.hpp"

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;

extern char** environ;

namespace {

constexpr int kPages = 40;
constexpr int kVisualsPerPage = 26;
constexpr int kBookmarks = 80;
constexpr const char* kSchemaRoot = "https://developer.microsoft.com/json-schemas/fabric/item/report/";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void write_json(const fs::path& path, const Json& value) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << core::dumps_json(value);
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string hex_name(const char* prefix, int n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%020x", prefix, n);
  return buffer;
}

struct Sources {
  std::string origin;
  std::vector<std::pair<Json, std::optional<Json>>> visuals;  // visual.json, mobile.json
  std::vector<Json> pages;
  std::vector<Json> bookmarks;
  std::optional<fs::path> base_report;  // report-level files are copied from here
};

// Every PBIR report of the corpus lends its pages, visuals and bookmarks.
Sources from_corpus(const fs::path& corpus) {
  Sources s;
  s.origin = "corpus " + corpus.string();
  std::vector<fs::path> reports;
  for (const auto& entry : fs::recursive_directory_iterator(corpus, fs::directory_options::skip_permission_denied)) {
    if (entry.is_regular_file() && entry.path().filename() == "report.json" &&
        entry.path().parent_path().filename() == "definition" && fs::is_directory(entry.path().parent_path() / "pages")) {
      reports.push_back(entry.path().parent_path().parent_path());
    }
  }
  std::sort(reports.begin(), reports.end());
  for (const fs::path& report : reports) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(report / "definition")) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      try {
        std::string name = file.filename().string();
        if (name == "visual.json") {
          std::optional<Json> mobile;
          if (fs::exists(file.parent_path() / "mobile.json")) mobile = core::read_json_file(file.parent_path() / "mobile.json");
          s.visuals.emplace_back(core::read_json_file(file), std::move(mobile));
        } else if (name == "page.json") {
          s.pages.push_back(core::read_json_file(file));
        } else if (name.size() > 14 && name.ends_with(".bookmark.json")) {
          s.bookmarks.push_back(core::read_json_file(file));
        }
      } catch (const std::exception& e) {
        std::cerr << "skipped " << file << ": " << e.what() << "\n";
      }
    }
    if (!s.base_report) s.base_report = report;
  }
  return s;
}

// Without the corpus: documents in the shapes of Microsoft's schemas.
Sources synthetic() {
  Sources s;
  s.origin = "synthetic documents in the shapes of Microsoft's schemas";
  const char* types[] = {"clusteredColumnChart", "lineChart", "card", "tableEx", "slicer", "pieChart"};
  for (int i = 0; i < 12; ++i) {
    Json projection = Json::object();
    projection["field"] = {{"Column", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}}, {"Property", "Region"}}}};
    projection["queryRef"] = "Sales.Region";
    projection["nativeQueryRef"] = "Region";
    Json measure = Json::object();
    measure["field"] = {{"Measure", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}}, {"Property", "Amount"}}}};
    measure["queryRef"] = "Sales.Amount";
    measure["nativeQueryRef"] = "Amount";
    Json visual = Json::object();
    visual["$schema"] = std::string(kSchemaRoot) + "definition/visualContainer/2.4.0/schema.json";
    visual["name"] = "v";
    visual["position"] = {{"x", 20.5 * i}, {"y", 10 * i}, {"z", 1000 * i}, {"height", 200}, {"width", 300.25}, {"tabOrder", i}};
    visual["visual"] = Json::object();
    visual["visual"]["visualType"] = types[i % 6];
    visual["visual"]["query"] = {{"queryState", {{"Category", {{"projections", Json::array({projection})}}},
                                                 {"Y", {{"projections", Json::array({measure})}}}}}};
    visual["visual"]["objects"] = {
        {"labels", Json::array({{{"properties", {{"show", {{"expr", {{"Literal", {{"Value", "true"}}}}}}}}}}})}};
    visual["visual"]["drillFilterOtherVisuals"] = true;
    std::optional<Json> mobile;
    if (i % 3 == 0) {
      mobile = Json::object();
      (*mobile)["$schema"] = std::string(kSchemaRoot) + "definition/visualContainerMobileState/2.0.0/schema.json";
      (*mobile)["position"] = {{"x", 0}, {"y", 40 * i}, {"z", 0}, {"height", 120}, {"width", 320}, {"tabOrder", i}};
    }
    s.visuals.emplace_back(std::move(visual), std::move(mobile));
  }
  Json page = Json::object();
  page["$schema"] = std::string(kSchemaRoot) + "definition/page/1.3.0/schema.json";
  page["name"] = "p";
  page["displayName"] = "Page";
  page["displayOption"] = "FitToPage";
  page["height"] = 720;
  page["width"] = 1280;
  s.pages.push_back(page);
  Json bookmark = Json::object();
  bookmark["$schema"] = std::string(kSchemaRoot) + "definition/bookmark/1.2.0/schema.json";
  bookmark["displayName"] = "Bookmark";
  bookmark["name"] = "b";
  bookmark["explorationState"] = {{"version", "1.3"}, {"activeSection", "p"}};
  s.bookmarks.push_back(bookmark);
  return s;
}

int generate(const fs::path& out, const std::optional<fs::path>& corpus) {
  Sources s = corpus && fs::is_directory(*corpus) ? from_corpus(*corpus) : Sources{};
  if (s.visuals.empty() || s.pages.empty()) s = synthetic();
  if (s.bookmarks.empty()) s.bookmarks = synthetic().bookmarks;
  const fs::path report = out / "Large.Report";
  fs::remove_all(report);
  const fs::path definition = report / "definition";
  if (s.base_report) {
    // Report-level files and resources come from the first corpus report.
    for (const auto& entry : fs::recursive_directory_iterator(*s.base_report)) {
      fs::path rel = fs::relative(entry.path(), *s.base_report);
      std::string first = rel.begin()->string();
      if (first == "definition" && rel.string().find("pages") == std::string::npos &&
          rel.string().find("bookmarks") == std::string::npos && entry.is_regular_file()) {
        fs::create_directories((report / rel).parent_path());
        fs::copy_file(entry.path(), report / rel, fs::copy_options::overwrite_existing);
      } else if (first != "definition" && entry.is_regular_file()) {
        fs::create_directories((report / rel).parent_path());
        fs::copy_file(entry.path(), report / rel, fs::copy_options::overwrite_existing);
      }
    }
  } else {
    write_json(report / "definition.pbir",
               {{"version", "4.0"}, {"datasetReference", {{"byPath", {{"path", "../Large.SemanticModel"}}}}}});
    write_json(definition / "version.json", {{"$schema", std::string(kSchemaRoot) + "definition/versionMetadata/1.0.0/schema.json"},
                                             {"version", "2.0.0"}});
    write_json(definition / "report.json",
               {{"$schema", std::string(kSchemaRoot) + "definition/report/1.2.0/schema.json"},
                {"themeCollection", {{"baseTheme", {{"name", "CY24SU10"}, {"reportVersionAtImport", "5.61"}, {"type", "SharedResources"}}}}},
                {"layoutOptimization", "None"}});
  }
  Json order = Json::array();
  std::size_t visual_index = 0;
  int visual_count = 0;
  for (int p = 0; p < kPages; ++p) {
    std::string page_name = hex_name("Page", p);
    Json page = s.pages[static_cast<std::size_t>(p) % s.pages.size()];
    page["name"] = page_name;
    page["displayName"] = "Page " + std::to_string(p + 1);
    write_json(definition / "pages" / page_name / "page.json", page);
    order.push_back(page_name);
    for (int v = 0; v < kVisualsPerPage; ++v, ++visual_count) {
      const auto& [visual_source, mobile] = s.visuals[visual_index++ % s.visuals.size()];
      std::string visual_name = hex_name("", visual_count);
      Json visual = visual_source;
      visual["name"] = visual_name;
      fs::path folder = definition / "pages" / page_name / "visuals" / visual_name;
      write_json(folder / "visual.json", visual);
      if (mobile) write_json(folder / "mobile.json", *mobile);
    }
  }
  write_json(definition / "pages" / "pages.json",
             {{"$schema", std::string(kSchemaRoot) + "definition/pagesMetadata/1.0.0/schema.json"},
              {"pageOrder", order},
              {"activePageName", order.front()}});
  Json items = Json::array();
  for (int b = 0; b < kBookmarks; ++b) {
    Json bookmark = s.bookmarks[static_cast<std::size_t>(b) % s.bookmarks.size()];
    std::string name = hex_name("Bookmark", b);
    bookmark["name"] = name;
    bookmark["displayName"] = "Bookmark " + std::to_string(b + 1);
    if (Json* state = core::find(bookmark, "explorationState"); state && state->is_object()) {
      (*state)["activeSection"] = order[static_cast<std::size_t>(b) % order.size()];
    }
    write_json(definition / "bookmarks" / (name + ".bookmark.json"), bookmark);
    items.push_back({{"name", name}});
  }
  write_json(definition / "bookmarks" / "bookmarks.json",
             {{"$schema", std::string(kSchemaRoot) + "definition/bookmarksMetadata/1.0.0/schema.json"}, {"items", items}});
  std::uintmax_t bytes = 0;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(report)) {
    if (entry.is_regular_file()) {
      bytes += entry.file_size();
      ++files;
    }
  }
  std::cout << "report=" << report.string() << "\nsource=" << s.origin << "\npages=" << kPages
            << "\nvisuals=" << visual_count << "\nbookmarks=" << kBookmarks << "\nfiles=" << files
            << "\nbytes=" << bytes << "\n";
  return 0;
}

std::vector<fs::path> json_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() &&
        (entry.path().extension() == ".json" || entry.path().filename() == "definition.pbir")) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

double best_of(int repeat, const std::function<void()>& run) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int parse(const fs::path& folder, int repeat) {
  std::vector<fs::path> files = json_files(folder);
  std::size_t members = 0;
  double best = best_of(repeat, [&] {
    members = 0;
    for (const fs::path& file : files) members += core::read_json_file(file).size();
  });
  std::cout << "files=" << files.size() << "\ntop_level_members=" << members << "\nparse_seconds=" << best << "\n";
  return 0;
}

struct Counts {
  std::size_t errors = 0, notes = 0, unreadable = 0;
};

// Schema errors, resolution notes (a "$schema" the run could not use as
// declared) and files that could not be validated.
Counts count(const std::vector<ravok_object_model::ReportFileValidation>& results) {
  Counts c;
  for (const auto& r : results) {
    if (!r.result) {
      ++c.unreadable;
      continue;
    }
    for (const auto& detail : r.result->details) ++(detail.is_validation_error ? c.errors : c.notes);
  }
  return c;
}

std::string describe(const std::vector<ravok_object_model::ReportFileValidation>& results) {
  Counts c = count(results);
  return "validated_files=" + std::to_string(results.size()) + "\nschema_errors=" + std::to_string(c.errors) +
         "\nresolution_notes=" + std::to_string(c.notes) + "\nunreadable_files=" + std::to_string(c.unreadable) + "\n";
}

long current_rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int validate(const fs::path& folder, std::size_t threads, int repeat) {
  const long rss_before = current_rss_kib();
  std::vector<ravok_object_model::ReportFileValidation> results;
  // Compiling the schemas is a one-time cost of the process, not of a report.
  results = ravok_object_model::validate_report_files(folder, {.threads = threads});
  // The last run's results are dropped first: the figure is the memory of one
  // run, not of two runs' results side by side.
  double best = best_of(repeat, [&] {
    results = {};
    results = ravok_object_model::validate_report_files(folder, {.threads = threads});
  });
  std::cout << describe(results) << "validate_seconds=" << best << "\nrss_before_kib=" << rss_before
            << "\npeak_rss_kib=" << peak_rss_kib() << "\n";
  return 0;
}

// Parse-only and single-threaded validate-all runs taken in turns, so that a
// shared machine's load changes both alike; the best of each is printed.
int turns(const fs::path& folder, int repeat) {
  const std::vector<fs::path> files = json_files(folder);
  ravok_object_model::validate_report_files(folder, {.threads = 1});
  double parse_best = 1e300, validate_best = 1e300;
  std::size_t members = 0;
  std::vector<ravok_object_model::ReportFileValidation> results;
  for (int r = 0; r < repeat; ++r) {
    parse_best = std::min(parse_best, best_of(1, [&] {
                            members = 0;
                            for (const fs::path& file : files) members += core::read_json_file(file).size();
                          }));
    results = {};
    validate_best = std::min(validate_best, best_of(1, [&] {
                               results = ravok_object_model::validate_report_files(folder, {.threads = 1});
                             }));
  }
  std::cout << "files=" << files.size() << "\ntop_level_members=" << members << "\nparse_seconds=" << parse_best
            << "\n" << describe(results) << "validate_seconds=" << validate_best << "\n";
  return 0;
}

int same(const fs::path& folder, std::size_t threads) {
  auto one = ravok_object_model::validate_report_files(folder, {.threads = 1});
  auto many = ravok_object_model::validate_report_files(folder, {.threads = threads});
  bool identical = one == many;
  std::cout << describe(one) << "identical=" << (identical ? "yes" : "no") << "\n";
  return identical ? 0 : 1;
}

struct Spawned {
  double seconds = 0;
  double cpu_seconds = 0;
};

std::optional<Spawned> spawn_once(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::cerr << "cannot run " << argv[0] << "\n";
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Spawned run;
  run.seconds = seconds_since(start);
  // Processor time is what a loaded machine disturbs least.
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

// Runs of each program alternate, so that a shared machine's load weighs on
// both alike.
int startup(int runs, char** argv) {
  char** versus = nullptr;
  for (char** arg = argv; *arg; ++arg) {
    if (std::string(*arg) == "--versus") {
      *arg = nullptr;
      versus = arg + 1;
      break;
    }
  }
  std::vector<double> times, cpu, versus_times, versus_cpu;
  for (int r = 0; r < runs; ++r) {
    std::optional<Spawned> run = spawn_once(argv);
    if (!run) return 2;
    times.push_back(run->seconds);
    cpu.push_back(run->cpu_seconds);
    if (!versus) continue;
    run = spawn_once(versus);
    if (!run) return 2;
    versus_times.push_back(run->seconds);
    versus_cpu.push_back(run->cpu_seconds);
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::cout << "median_seconds=" << median(times) << "\nmedian_cpu_seconds=" << median(cpu) << "\n";
  if (versus) {
    std::cout << "versus_median_seconds=" << median(versus_times)
              << "\nversus_median_cpu_seconds=" << median(versus_cpu) << "\n";
  }
  return 0;
}

int usage() {
  std::cerr << "usage: ravok_report_figures generate OUT [--corpus DIR] | files FOLDER | parse FOLDER [--repeat N]"
               " | validate FOLDER [--threads N] [--repeat N] | turns FOLDER [--repeat N] | same FOLDER [--threads N] | startup N PROGRAM [ARGS...] [--versus PROGRAM [ARGS...]]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string command = argv[1];
  std::optional<fs::path> corpus;
  std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  int repeat = 5;
  for (int i = 3; i + 1 < argc && command != "startup"; i += 2) {
    std::string flag = argv[i];
    if (flag == "--corpus") corpus = argv[i + 1];
    else if (flag == "--threads") threads = std::stoul(argv[i + 1]);
    else if (flag == "--repeat") repeat = std::stoi(argv[i + 1]);
    else return usage();
  }
  try {
    if (command == "generate") return generate(argv[2], corpus);
    if (command == "files") {
      for (const fs::path& f : json_files(argv[2])) std::cout << f.string() << "\n";
      return 0;
    }
    if (command == "parse") return parse(argv[2], repeat);
    if (command == "validate") return validate(argv[2], threads, repeat);
    if (command == "same") return same(argv[2], threads);
    if (command == "turns") return turns(argv[2], repeat);
    if (command == "startup") return startup(std::stoi(argv[2]), argv + 3);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return usage();
}
