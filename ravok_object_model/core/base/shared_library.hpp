#pragma once
// Libraries opened on first use instead of linked: a run that never needs
// them (help, --version, completion, most offline commands) never maps them
// nor the libraries they bring, which is most of a short run's start-up time.

#include <initializer_list>
#include <string>

namespace ravok_object_model::core {

/// A shared library opened for the rest of the process (its handles and
/// callbacks may live until the end), by the first of its names that loads.
class SharedLibrary {
public:
  /// Raises RuntimeError "<what> could not be loaded: <reason>" when no name
  /// loads.
  SharedLibrary(std::string what, std::initializer_list<const char*> names);

  /// Sets `slot` to the function `name`; raises RuntimeError "<what> could
  /// not be loaded: missing symbol <name>" when the library lacks it.
  template <class F>
  void bind(const char* name, F& slot) const {
    slot = reinterpret_cast<F>(symbol(name));
  }

private:
  void* symbol(const char* name) const;

  std::string what_;
  void* handle_ = nullptr;
};

/// OpenSSL's libcrypto, opened once for every module that hashes, signs or
/// draws random bytes.
const SharedLibrary& libcrypto();

}  // namespace ravok_object_model::core
