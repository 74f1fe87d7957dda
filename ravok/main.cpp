// The entry point of the package-index distribution.
#include <cstdlib>
#include <string>
#include <vector>

#include "ravok/cli/entry.hpp"
#include "ravok/core/completion.hpp"
#include "ravok/core/interrupt.hpp"
#include "ravok/runtime_profile.hpp"
#include "ravok/runtime_smoke.hpp"

int main(int argc, char** argv) {
  // Before anything reads the feature flags or the profile.
  ravok::activate_pkgindex_profile();
  // Release workflows' self-checks end the process here when asked for;
  // they run before interrupt handling exists.
  ravok::run_runtime_smoke_if_requested();
  ravok::core::install_interrupt_handling();

  // A completion request is answered from the caches before the command
  // line is built.
  if (const char* request = std::getenv("_RAVOK_COMPLETE"); request && *request)
    return ravok::core::handle_completion();

  std::vector<std::string> args(argv, argv + argc);
  return ravok::cli::main(args);
}
