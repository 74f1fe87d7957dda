// Debian's json-schema-test-suite, draft 7, with the remotes folder served
// for http://localhost:1234/ through the retrieval callback.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ravok_object_model/schemas/json_schema/validator.hpp"
#include "support/test_support.hpp"

namespace js = ravok_object_model::schemas::json_schema;
using ravok_object_model::Json;
namespace fs = std::filesystem;

namespace {

const fs::path kSuite = "/usr/share/json-schema-test-suite";

Json read_json(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return Json::parse(buffer.str());
}

std::shared_ptr<js::Registry> suite_registry() {
  return std::make_shared<js::Registry>([](const std::string& uri) -> Json {
    const std::string prefix = "http://localhost:1234/";
    if (uri.rfind(prefix, 0) != 0) throw std::runtime_error("no network in tests: " + uri);
    fs::path file = kSuite / "remotes" / uri.substr(prefix.size());
    if (!fs::is_regular_file(file)) throw std::runtime_error("no such remote: " + uri);
    return read_json(file);
  });
}

// Cases this validator answers differently from the suite, with the reason.
// Keyed "file|group|test".
const std::map<std::string, std::string>& expected_failures() {
  static const std::map<std::string, std::string> failures = {
      {"content.json|validation of string-encoded content based on media type|an invalid JSON document",
       "contentMediaType is an annotation in draft 7; it asserts nothing here"},
      {"content.json|validation of binary string-encoding|an invalid base64 string (% is not a valid character)",
       "contentEncoding is an annotation in draft 7; it asserts nothing here"},
      {"content.json|validation of binary-encoded media type documents|a validly-encoded invalid JSON document",
       "content keywords are annotations in draft 7"},
      {"content.json|validation of binary-encoded media type documents|an invalid base64 string that is valid JSON",
       "content keywords are annotations in draft 7"},
      {"ecmascript-regex.json|ECMA 262 regex non-compliance|ECMA 262 has no support for \\Z anchor from .NET",
       "a format check (\"format\": \"regex\"); format is an annotation here"},
  };
  return failures;
}

void run_file(const fs::path& file) {
  Json groups = read_json(file);
  std::string name = file.filename().string();
  for (const auto& group : groups) {
    std::string description = group.at("description").get<std::string>();
    SCOPED_TRACE(name + " | " + description);
    js::Validator validator(group.at("schema"), {.registry = suite_registry()});
    for (const auto& test : group.at("tests")) {
      std::string test_description = test.at("description").get<std::string>();
      SCOPED_TRACE(test_description);
      bool expected = test.at("valid").get<bool>();
      bool valid = validator.is_valid(test.at("data"));
      auto errors = validator.errors(test.at("data"));
      // Both walks must agree: the quick check and the full one.
      EXPECT_EQ(valid, errors.empty());
      auto known = expected_failures().find(name + "|" + description + "|" + test_description);
      if (known != expected_failures().end()) {
        EXPECT_NE(valid, expected) << "listed as failing (" << known->second << ") but passes";
      } else {
        EXPECT_EQ(valid, expected);
      }
    }
  }
}

class Draft7Suite : public ::testing::TestWithParam<std::string> {};

TEST_P(Draft7Suite, Passes) {
  fs::path file = kSuite / "tests" / "draft7" / GetParam();
  if (!fs::exists(file)) GTEST_SKIP() << "json-schema-test-suite is not installed";
  run_file(file);
}

std::vector<std::string> suite_files(const std::string& sub) {
  std::vector<std::string> out;
  fs::path dir = kSuite / "tests" / "draft7" / sub;
  if (!fs::is_directory(dir)) return {"missing"};
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      out.push_back((fs::path(sub) / entry.path().filename()).string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string param_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string out;
  for (char c : info.param) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

INSTANTIATE_TEST_SUITE_P(Required, Draft7Suite, ::testing::ValuesIn(suite_files("")), param_name);
// The optional folder without its "format" subfolder: format is an annotation
// here.
INSTANTIATE_TEST_SUITE_P(Optional, Draft7Suite, ::testing::ValuesIn(suite_files("optional")), param_name);

}  // namespace
