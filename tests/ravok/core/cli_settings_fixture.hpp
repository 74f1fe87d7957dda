#pragma once
// A private world for the command layer's settings: HOME, the XDG folders and
// RAVOK_CONFIG point into a temporary tree, the working directory is a fresh
// folder, and every process-wide slot (configuration cache, skip registry,
// service boundary) starts empty and is emptied again afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ravok/core/cli_config.hpp"
#include "ravok/core/skip.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"
#include "support/test_support.hpp"

namespace ravok_test {

class CliSettingsTest : public ::testing::Test {
protected:
  CliSettingsTest() : cwd_((std::filesystem::create_directories(tmp_ / "work"), tmp_ / "work")) {
    std::filesystem::create_directories(home());
    env_.set("HOME", home().string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "xdg-config").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "xdg-data").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "xdg-cache").string());
    env_.set("XDG_RUNTIME_DIR", (tmp_ / "xdg-runtime").string());
    env_.set("RAVOK_CONFIG", config_file().string());
    env_.unset("RAVOK_AUTH_DIR");
    env_.unset("RAVOK_SKIP");
    env_.unset("RAVOK_RAWDOG");
    env_.unset("RAVOK_FABRIC_TRANSPORT");
    env_.unset("RAVOK_UPDATE_FEED_URL");
    reset();
  }
  ~CliSettingsTest() override { reset(); }

  static void reset() {
    ravok::core::reset_cache();
    ravok::core::reset_skips();
    ravok_object_model::integrations::set_fabric_transport_factory(nullptr);
  }

  std::filesystem::path home() const { return tmp_ / "home"; }
  std::filesystem::path work() const { return tmp_ / "work"; }
  std::filesystem::path config_file() const { return tmp_ / "cfg" / "config.json"; }
  std::filesystem::path cache_root() const { return tmp_ / "xdg-cache" / "ravok-tools"; }

  /// Writes `text` as the configuration file and forgets the cached one.
  void write_config(const std::string& text) {
    std::filesystem::create_directories(config_file().parent_path());
    write_file(config_file(), text);
    ravok::core::reset_cache();
  }

  TempDir tmp_;
  ScopedEnv env_;
  ScopedCwd cwd_;
};

/// Runs `f`, which must throw `E`, and returns its message.
template <class E, class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

}  // namespace ravok_test
