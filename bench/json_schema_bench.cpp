// Validation throughput of visual.json documents against Microsoft's
// visualContainer schema, with and without the cost of compiling the schema.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ravok_object_model/schemas/json_schema/validator.hpp"

namespace js = ravok_object_model::schemas::json_schema;
using ravok_object_model::Json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRoot = "https://developer.microsoft.com/json-schemas/";
constexpr const char* kVisualSchema =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/visualContainer/2.9.0/schema.json";

Json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return Json::parse(buffer.str());
}

struct Data {
  bool available = false;
  std::string reason;
  // Every schema document under the shared folder, parsed once, by address:
  // the benchmark measures compilation and validation, not file reading.
  std::map<std::string, Json> schemas;
  std::vector<Json> documents;
};

const Data& data() {
  static const Data loaded = [] {
    Data d;
    fs::path schemas_dir = fs::path(RAVOK_BENCH_SHARED_DIR) / "schemas";
    fs::path fixtures = fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "json_schema" / "report";
    if (!fs::is_directory(schemas_dir / "fabric")) {
      d.reason = "shared schemas folder is missing: " + schemas_dir.string();
      return d;
    }
    for (const auto& entry : fs::recursive_directory_iterator(schemas_dir / "fabric")) {
      if (entry.is_regular_file() && entry.path().extension() == ".json") {
        d.schemas.emplace(kRoot + fs::relative(entry.path(), schemas_dir).generic_string(), read_json(entry.path()));
      }
    }
    std::vector<Json> templates;
    for (const auto& entry : fs::directory_iterator(fixtures)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("visual_", 0) == 0) templates.push_back(read_json(entry.path()));
    }
    if (templates.empty() || !d.schemas.count(kVisualSchema)) {
      d.reason = "visual fixtures or the visualContainer 2.9.0 schema are missing";
      return d;
    }
    // A page-full of visuals many times over: names and positions vary as
    // they do in a real report.
    for (int i = 0; i < 240; ++i) {
      Json doc = templates[static_cast<std::size_t>(i) % templates.size()];
      std::string name = "v";
      name += std::to_string(100000 + i);
      name += "abcdef0123456";
      doc["name"] = name;
      doc["position"]["x"] = 10 * (i % 40);
      doc["position"]["y"] = 7.5 * (i % 30);
      doc["position"]["z"] = i * 1000;
      d.documents.push_back(std::move(doc));
    }
    d.available = true;
    return d;
  }();
  return loaded;
}

std::shared_ptr<js::Registry> make_registry(const Data& d) {
  return std::make_shared<js::Registry>([&d](const std::string& uri) -> Json {
    auto it = d.schemas.find(uri);
    if (it == d.schemas.end()) throw std::runtime_error("missing " + uri);
    return it->second;
  });
}

js::Validator make_validator(const Data& d) {
  return js::Validator(d.schemas.at(kVisualSchema), {.registry = make_registry(d), .base_uri = kVisualSchema});
}

void count_documents(benchmark::State& state, std::size_t per_iteration) {
  state.counters["docs_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * per_iteration), benchmark::Counter::kIsRate);
}

// Every error of every document, as the save-time validation walks them.
void BM_VisualsAllErrors_CompiledOnce(benchmark::State& state) {
  const Data& d = data();
  if (!d.available) {
    state.SkipWithError(d.reason.c_str());
    return;
  }
  js::Validator validator = make_validator(d);
  validator.resolve_all();
  for (auto _ : state) {
    for (const auto& doc : d.documents) {
      auto errors = validator.errors(doc);
      if (!errors.empty()) state.SkipWithError("a benchmark document is invalid");
      benchmark::DoNotOptimize(errors);
    }
  }
  count_documents(state, d.documents.size());
}
BENCHMARK(BM_VisualsAllErrors_CompiledOnce)->Unit(benchmark::kMillisecond);

void BM_VisualsIsValid_CompiledOnce(benchmark::State& state) {
  const Data& d = data();
  if (!d.available) {
    state.SkipWithError(d.reason.c_str());
    return;
  }
  js::Validator validator = make_validator(d);
  validator.resolve_all();
  for (auto _ : state) {
    for (const auto& doc : d.documents) benchmark::DoNotOptimize(validator.is_valid(doc));
  }
  count_documents(state, d.documents.size());
}
BENCHMARK(BM_VisualsIsValid_CompiledOnce)->Unit(benchmark::kMillisecond);

// A fresh registry and validator for every pass over the documents: the cost
// a one-off validation of a whole report pays.
void BM_VisualsAllErrors_CompilationIncluded(benchmark::State& state) {
  const Data& d = data();
  if (!d.available) {
    state.SkipWithError(d.reason.c_str());
    return;
  }
  for (auto _ : state) {
    js::Validator validator = make_validator(d);
    for (const auto& doc : d.documents) benchmark::DoNotOptimize(validator.errors(doc));
  }
  count_documents(state, d.documents.size());
}
BENCHMARK(BM_VisualsAllErrors_CompilationIncluded)->Unit(benchmark::kMillisecond);

// Compilation alone, every reference followed.
void BM_VisualSchemaCompilation(benchmark::State& state) {
  const Data& d = data();
  if (!d.available) {
    state.SkipWithError(d.reason.c_str());
    return;
  }
  for (auto _ : state) {
    js::Validator validator = make_validator(d);
    validator.resolve_all();
  }
}
BENCHMARK(BM_VisualSchemaCompilation)->Unit(benchmark::kMillisecond);

}  // namespace
