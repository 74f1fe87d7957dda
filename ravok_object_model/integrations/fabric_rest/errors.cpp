#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace {

// The first `count` code points of `text`, never cut inside a character.
std::string first_code_points(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) core::utf8_next(text, pos);
  return text.substr(0, pos);
}

}  // namespace

FabricStatusError::FabricStatusError(int status, std::string body, std::optional<std::string> hint)
    : FabricRestError("Fabric API returned HTTP " + std::to_string(status) + ": " + first_code_points(body, 400),
                      std::move(hint)),
      status_(status),
      body_(std::move(body)) {}

}  // namespace ravok_object_model::integrations::fabric_rest
