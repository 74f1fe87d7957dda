#include "ravok_object_model/core/base/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace core = ravok_object_model::core;

namespace {

std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::RuntimeError& e) {
    return e.what();
  }
  return "no RuntimeError";
}

}  // namespace

TEST(SharedLibrary, OpensTheFirstNameThatLoadsAndBindsItsFunctions) {
  core::SharedLibrary libc("the C library", {"libravok-absent.so.0", "libc.so.6"});
  decltype(&std::strlen) length = nullptr;
  libc.bind("strlen", length);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibrary, FailuresNameTheLibraryAndWhatIsMissing) {
  EXPECT_EQ(failure_of([] { core::SharedLibrary("libzip", {"libravok-absent.so.0"}); }),
            "libzip could not be loaded: libravok-absent.so.0: cannot open shared object file: No such file or "
            "directory");
  core::SharedLibrary libc("the C library", {"libc.so.6"});
  EXPECT_EQ(failure_of([&] {
              void (*missing)() = nullptr;
              libc.bind("ravok_no_such_function", missing);
            }),
            "the C library could not be loaded: missing symbol ravok_no_such_function");
}
