#pragma once
// The one shape every all-or-nothing write uses when it has to undo itself.
// The undo steps run in order under a critical section; the first step that
// fails replaces the original error, which it carries as its context, and
// each later failure becomes a note "also failed to clean up: Kind('...')".

#include <exception>
#include <functional>
#include <initializer_list>
#include <vector>

namespace ravok_object_model::core {

using RollbackStep = std::function<void()>;

/// Runs `steps` after `original` and raises: `original` when every step
/// succeeded, otherwise the first step's failure.
[[noreturn]] void rethrow_after_rollback(std::exception_ptr original,
                                         const std::vector<RollbackStep>& steps);
[[noreturn]] void rethrow_after_rollback(std::exception_ptr original,
                                         std::initializer_list<RollbackStep> steps);

/// Runs `steps` and answers the first failure (null when all succeeded), with
/// later failures noted on it and `context` set as its context.
std::exception_ptr run_rollback_steps(const std::vector<RollbackStep>& steps,
                                      std::exception_ptr context = nullptr);

}  // namespace ravok_object_model::core
