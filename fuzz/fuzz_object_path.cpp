// Parsing the full path of a parsed object path gives the same full path.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/paths/parser.hpp"

namespace core = ravok_object_model::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string full;
  try {
    full = core::ReportPath::parse(text).full_path();
  } catch (const core::Exception&) {
    return 0;
  }
  try {
    if (core::ReportPath::parse(full).full_path() != full) std::abort();
  } catch (const core::Exception&) {
    std::abort();
  }
  return 0;
}
