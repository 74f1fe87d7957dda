#include "ravok/core/schema_fetcher.hpp"

namespace ravok::core {

ravok_object_model::schemas::ProgressCallback create_rich_progress_callback(term::Console* console,
                                                                          SpinnerProtocol* spinner_context) {
  return [console, spinner_context](const std::string& message) {
    if (spinner_context) {
      spinner_context->update(message);
    } else if (console) {
      console->print("[dim]" + message + "[/dim]");
    }
  };
}

}  // namespace ravok::core
