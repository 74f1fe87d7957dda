#pragma once
// The call site a warning is attributed to. libstdc++'s std::source_location
// needs a compiler builtin that clang 14 lacks, so a small stand-in built on
// the older builtins takes its place there (the fuzzing build uses clang).

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace ravok_object_model::core {

#if defined(__cpp_lib_source_location)
using source_location = std::source_location;
#else
class source_location {
public:
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    return where;
  }
  constexpr source_location() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return 0; }

private:
  const char* file_ = "";
  const char* function_ = "";
  unsigned line_ = 0;
};
#endif

}  // namespace ravok_object_model::core
