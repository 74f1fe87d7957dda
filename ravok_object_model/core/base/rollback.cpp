#include "ravok_object_model/core/base/rollback.hpp"

#include <string>

#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::core {

std::exception_ptr run_rollback_steps(const std::vector<RollbackStep>& steps,
                                      std::exception_ptr context) {
  CriticalSection section;
  std::exception_ptr first;
  std::vector<std::string> notes;
  for (const RollbackStep& step : steps) {
    if (!step) continue;
    try {
      step();
    } catch (...) {
      if (!first) {
        first = std::current_exception();
      } else {
        notes.push_back("also failed to clean up: " + exception_repr(std::current_exception()));
      }
    }
  }
  if (!first) return nullptr;
  try {
    std::rethrow_exception(first);
  } catch (Exception& error) {
    if (context && !error.context()) error.set_context(context);
    for (std::string& note : notes) error.add_note(std::move(note));
  } catch (...) {
  }
  return first;
}

void rethrow_after_rollback(std::exception_ptr original, const std::vector<RollbackStep>& steps) {
  if (std::exception_ptr failure = run_rollback_steps(steps, original)) std::rethrow_exception(failure);
  std::rethrow_exception(original);
}

void rethrow_after_rollback(std::exception_ptr original, std::initializer_list<RollbackStep> steps) {
  rethrow_after_rollback(std::move(original), std::vector<RollbackStep>(steps));
}

}  // namespace ravok_object_model::core
