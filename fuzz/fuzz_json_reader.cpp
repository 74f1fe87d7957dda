// Reading, writing and reading again gives the same document.
#include <cstdint>
#include <cstdlib>

#include "properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!ravok_fuzz::json_round_trip_holds({reinterpret_cast<const char*>(data), size})) std::abort();
  return 0;
}
