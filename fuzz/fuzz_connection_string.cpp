// Reading a connection string, writing it and reading it again is stable.
#include <cstdint>
#include <cstdlib>

#include "properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!ravok_fuzz::connection_round_trip_holds({reinterpret_cast<const char*>(data), size})) std::abort();
  return 0;
}
