// Validating any document against the built-in visual schema gives findings
// or a clear validation failure, never a crash.
#include <cstdint>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/validation.hpp"

namespace core = ravok_object_model::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ravok_object_model::Json document;
  try {
    document = core::parse_json(text);
  } catch (const core::Exception&) {
    return 0;
  }
  try {
    (void)ravok_object_model::validate_visual(document);
  } catch (const core::Exception&) {
  }
  return 0;
}
