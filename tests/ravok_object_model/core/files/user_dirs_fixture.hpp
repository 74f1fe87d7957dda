#pragma once
// Points HOME and the XDG folders at a temporary tree, so tests never touch
// the real per-user folders, and clears the path overrides.

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace ravok_test {

/// Runs `f`, which must throw `E`, and returns the message.
template <class E, class F>
std::string thrown_message(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

class UserDirsTest : public ::testing::Test {
protected:
  UserDirsTest() {
    std::filesystem::create_directories(home());
    env_.set("HOME", home().string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "xdg-config").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "xdg-data").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "xdg-cache").string());
    env_.set("XDG_RUNTIME_DIR", (tmp_ / "xdg-runtime").string());
    env_.unset("RAVOK_CONFIG");
    env_.unset("RAVOK_AUTH_DIR");
  }

  std::filesystem::path home() const { return tmp_ / "home"; }
  std::filesystem::path config_root() const { return tmp_ / "xdg-config" / "ravok-tools"; }
  std::filesystem::path data_root() const { return tmp_ / "xdg-data" / "ravok-tools"; }
  std::filesystem::path cache_root() const { return tmp_ / "xdg-cache" / "ravok-tools"; }

  TempDir tmp_;
  ScopedEnv env_;
};

}  // namespace ravok_test
