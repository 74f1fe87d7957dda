#include "ravok/runtime_smoke.hpp"

#include <re2/re2.h>
#include <unicode/timezone.h>
#include <unicode/uclean.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <utility>

#include "ravok/build_config.hpp"
#include "ravok/cli/app.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow_ipc.hpp"

namespace ravok {

namespace {

namespace ipc = ravok_object_model::integrations::fabric_rest::arrow_ipc;
using ravok_object_model::core::RuntimeError;

// The name the success line gives the Arrow reader and writer: the program's
// own module, so its version is the program's.
constexpr std::string_view ARROW_LIBRARY = "ravok-arrow-ipc";

void check_icu() {
  UErrorCode status = U_ZERO_ERROR;
  u_init(&status);
  if (U_FAILURE(status)) throw RuntimeError(std::string("ICU data cannot be loaded: ") + u_errorName(status));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Europe/Amsterdam"));
  icu::UnicodeString id;
  zone->getID(id);
  if (id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) throw RuntimeError("ICU has no time-zone data");
}

void check_re2() {
  RE2 pattern("a+b");
  if (!pattern.ok() || !RE2::FullMatch("aab", pattern)) throw RuntimeError("RE2 cannot match");
}

void check_pugixml() {
  pugi::xml_document doc;
  if (!doc.load_string("<a b='c'/>")) throw RuntimeError("pugixml cannot parse");
}

void check_cli() { cli::build_app(); }

void check_arrow() { ravok_object_model::integrations::fabric_rest::result_sets({}); }

void check_object_model() {}

const std::vector<std::pair<std::string, void (*)()>>& modules() {
  static const std::vector<std::pair<std::string, void (*)()>> table = {
      {"ravok", check_cli},
      {"ravok.cli", check_cli},
      {"ravok_object_model", check_object_model},
      {"ravok_object_model.integrations.fabric_rest.arrow", check_arrow},
      {"icu", check_icu},
      {"re2", check_re2},
      {"pugixml", check_pugixml},
  };
  return table;
}

std::string env_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

std::string describe(const ipc::Table& table) {
  std::string text = "table of " + std::to_string(table.num_rows()) + " rows with columns [";
  for (std::size_t i = 0; i < table.schema->fields.size(); ++i) {
    text += (i ? ", '" : "'") + table.schema->fields[i].name + "'";
  }
  return text + "]";
}


}  // namespace

std::vector<std::string> _smoke_module_list() {
  std::vector<std::string> names;
  for (const std::string& piece : ravok_object_model::core::split(env_value(_SMOKE_IMPORTS_ENV), ',')) {
    std::string name = ravok_object_model::core::strip(piece);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> smoke_module_names() {
  std::vector<std::string> names;
  for (const auto& [name, load] : modules()) names.push_back(name);
  return names;
}

void _smoke_load_module(const std::string& name) {
  for (const auto& [known, load] : modules()) {
    if (known == name) return load();
  }
  throw ravok_object_model::core::LookupError("No module named '" + name + "'");
}

int _smoke_arrow_roundtrip(std::ostream& out, std::ostream& err,
                           const std::function<std::string(std::string)>& transfer) {
  ipc::Schema schema;
  schema.fields.push_back({.name = "n", .type = {.id = ipc::TypeId::Int, .bit_width = 64}});
  schema.fields.push_back({.name = "s", .type = {.id = ipc::TypeId::Utf8}});
  std::string numbers;
  for (std::int64_t n : {1, 2, 3}) numbers.append(reinterpret_cast<const char*>(&n), sizeof n);
  std::string offsets;
  for (std::int32_t o : {0, 1, 2, 3}) offsets.append(reinterpret_cast<const char*>(&o), sizeof o);

  ipc::StreamWriter writer(std::move(schema));
  writer.write_batch(3, {{.length = 3, .buffers = {"", numbers}}, {.length = 3, .buffers = {"", offsets, "abc"}}});
  std::string bytes = writer.finish();
  if (transfer) bytes = transfer(std::move(bytes));

  std::size_t position = 0;
  ipc::Table table = ipc::read_stream(bytes, position);
  const auto& fields = table.schema->fields;
  if (table.num_rows() != 3 || fields.size() != 2 || fields[0].name != "n" || fields[1].name != "s") {
    err << "Arrow IPC roundtrip returned unexpected data: " << describe(table) << std::endl;
    return 1;
  }
  out << "Runtime smoke Arrow IPC OK: " << ARROW_LIBRARY << " " << VERSION << std::endl;
  return 0;
}

std::optional<int> runtime_smoke_status(std::ostream& out, std::ostream& err,
                                        const std::function<std::string(std::string)>& transfer) {
  if (!env_value(_SMOKE_ARROW_ENV).empty()) {
    try {
      return _smoke_arrow_roundtrip(out, err, transfer);
    } catch (const std::exception& error) {
      err << "Runtime smoke Arrow IPC failed: " << error.what() << std::endl;
      return 1;
    }
  }
  std::vector<std::string> names = _smoke_module_list();
  if (names.empty()) return std::nullopt;
  for (const std::string& name : names) {
    try {
      _smoke_load_module(name);
    } catch (const std::exception& error) {
      err << "Runtime smoke import failed for " << name << ": " << error.what() << std::endl;
      return 1;
    }
  }
  out << "Runtime smoke imports OK: " << ravok_object_model::core::join(names, ", ") << std::endl;
  return 0;
}

void run_runtime_smoke_if_requested() {
  if (std::optional<int> status = runtime_smoke_status(std::cout, std::cerr)) {
    std::cout.flush();
    std::cerr.flush();
    std::exit(*status);
  }
}

}  // namespace ravok
