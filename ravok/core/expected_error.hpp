#pragma once
// The errors that target resolution treats as a failure of one item rather
// than of the command: value errors (bad JSON, bad paths, names that match
// nothing) and operating-system errors, and with `object_model_errors` also
// every RavokError.

#include <filesystem>
#include <optional>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"

namespace ravok::core {

/// Runs `body`; the text of an expected error it raised, or none. Errors of
/// other kinds pass on unchanged.
template <class Body>
std::optional<std::string> expected_error(Body&& body, bool object_model_errors = false) {
  namespace rom = ravok_object_model::core;
  try {
    body();
  } catch (const ravok_object_model::RavokError& error) {
    if (!object_model_errors) throw;
    return error.message();
  } catch (const rom::ValueError& error) {
    return error.message();
  } catch (const rom::OSError& error) {
    return error.message();
  } catch (const std::filesystem::filesystem_error& error) {
    return rom::os_error_message(error.code().value(), error.path1());
  }
  return std::nullopt;
}

}  // namespace ravok::core
