#pragma once
// Helpers shared by the batch tests.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <typeinfo>

#include "ravok_object_model/core/json/json_io.hpp"
#include "tests/support/test_support.hpp"

namespace ravok_batch_test {

using ravok_object_model::Json;

/// The message of the `Error` that `body` throws; a marker text when it
/// throws nothing or something else, so a table row shows what went wrong.
template <class Error, class Body>
std::string thrown_message(Body&& body) {
  try {
    body();
  } catch (const Error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("<other exception ") + typeid(e).name() + ": " + e.what() + ">";
  }
  return "<no exception>";
}

/// The "src" folder of the CI/CD sample in the shared corpus, or nullopt
/// when the corpus is absent. Read-only: tests copy it first.
inline std::optional<std::filesystem::path> corpus_src() {
  auto shared = ravok_test::shared_dir();
  if (!shared) return std::nullopt;
  std::filesystem::path src = *shared / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample" / "src";
  if (!std::filesystem::exists(src)) return std::nullopt;
  return src;
}

inline Json j(std::string_view text) { return ravok_object_model::core::parse_json(text); }

}  // namespace ravok_batch_test
