#include "ravok_object_model/core/base/shared_library.hpp"

#include <dlfcn.h>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::core {

SharedLibrary::SharedLibrary(std::string what, std::initializer_list<const char*> names) : what_(std::move(what)) {
  std::string reason = "no library name given";
  for (const char* name : names) {
    handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_) return;
    const char* error = ::dlerror();
    reason = error ? error : std::string(name) + " not found";
  }
  throw RuntimeError(what_ + " could not be loaded: " + reason);
}

void* SharedLibrary::symbol(const char* name) const {
  void* found = ::dlsym(handle_, name);
  if (!found) throw RuntimeError(what_ + " could not be loaded: missing symbol " + name);
  return found;
}

const SharedLibrary& libcrypto() {
  static const SharedLibrary library("libcrypto", {"libcrypto.so.3", "libcrypto.so"});
  return library;
}

}  // namespace ravok_object_model::core
