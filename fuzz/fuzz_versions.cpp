// Version texts and "$schema" addresses: parsing never crashes, and a parsed
// version reads back equal from its own text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/version.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"

namespace core = ravok_object_model::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<core::Version> version = core::Version::try_parse(text)) {
    const std::optional<core::Version> again = core::Version::try_parse(version->str());
    if (!again || !(*again == *version)) std::abort();
  }
  static ravok_object_model::schemas::MicrosoftSchemaFetcher fetcher;
  try {
    (void)fetcher.parse_schema_uri(text);
  } catch (const core::Exception&) {
  }
  return 0;
}
