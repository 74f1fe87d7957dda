#pragma once
// Shared fixtures: temporary folders, environment guards and the location of
// the read-only shared data (schemas, corpora).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ravok_test {

namespace fs = std::filesystem;

/// A fresh folder under the system temporary directory, removed on exit.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
  fs::path path_;
};

/// Sets or unsets environment variables for a scope and restores them after.
class ScopedEnv {
public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

/// Base fixture of tests against a loopback server: the proxy variables are
/// unset, so 127.0.0.1 is reached directly, never through a proxy the
/// environment names.
class LoopbackFixture : public ::testing::Test {
protected:
  LoopbackFixture();
  ScopedEnv env_;
};

/// Changes the working directory for a scope.
class ScopedCwd {
public:
  explicit ScopedCwd(const fs::path& dir);
  ~ScopedCwd();

private:
  fs::path previous_;
};

fs::path source_dir();
fs::path binary_dir();
/// The shared data folder (schemas/, corpus/), or nullopt when absent.
std::optional<fs::path> shared_dir();
/// The PBIR report folders under `corpus` (those whose definition folder
/// holds report.json and a pages folder), sorted.
std::vector<fs::path> corpus_pbir_reports(const fs::path& corpus);
/// The built data folder beside the executable.
fs::path data_dir();

/// Makes `tmp`/data the packaged data folder holding the flattened schema
/// files of `fixtures`, and points the per-user cache and home into `tmp`.
void use_flattened_fixtures(const TempDir& tmp, ScopedEnv& env, const fs::path& fixtures);

/// Points the data folder at the built one (with the built-in report
/// schemas) and the per-user folders into `tmp`. False, with nothing set,
/// when the build has not installed those schemas.
bool use_built_data(const TempDir& tmp, ScopedEnv& env);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);

/// Runs `body` and checks that it throws `Error` whose text is `message`.
template <class Error, class Body>
void expect_throw_msg(Body&& body, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "expected an exception: " << message;
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace ravok_test

/// Skips the current test when the shared data folder (or a subfolder of it)
/// is missing.
#define RAVOK_REQUIRE_SHARED(sub)                                                   \
  do {                                                                              \
    auto _shared = ::ravok_test::shared_dir();                                      \
    if (!_shared || !std::filesystem::exists(*_shared / (sub)))                     \
      GTEST_SKIP() << "shared data folder '" << (sub) << "' is not available";     \
  } while (0)
