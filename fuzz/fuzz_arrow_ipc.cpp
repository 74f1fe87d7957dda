// libFuzzer target: any bytes given to the DAX answer decoder either decode
// or raise one of the library's failures; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  try {
    ravok_object_model::integrations::fabric_rest::result_sets(payload);
  } catch (const ravok_object_model::core::Exception&) {
  }
  return 0;
}
