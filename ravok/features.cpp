#include "ravok/features.hpp"

namespace ravok {

const bool ENABLE_SCRIPT = false;

}  // namespace ravok
