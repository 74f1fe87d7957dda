#pragma once
// A fake `fab` program, first on a temporary PATH: it records its arguments
// (one a line) and PYTHONIOENCODING, then runs a scripted shell body that
// prints output, sleeps and exits as a test needs.

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace ravok_test {

class FakeFab {
public:
  /// Installs the fake with `body` as the rest of its /bin/sh script.
  explicit FakeFab(const std::string& body = "exit 0") {
    std::filesystem::create_directories(bin());
    script(body);
    env_.set("PATH", bin().string() + ":/usr/bin:/bin");
  }
  /// Replaces the scripted body; earlier records stay.
  void script(const std::string& body) {
    write_file(bin() / "fab", "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log().string() + "'; done\n"
                              "printf '%s\\n' \"--env PYTHONIOENCODING=$PYTHONIOENCODING\" >> '" + log().string() +
                              "'\n" + body + "\n");
    std::filesystem::permissions(bin() / "fab", std::filesystem::perms::owner_all);
  }
  /// Every recorded line, in order, across runs.
  std::vector<std::string> records() const {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(log())) return lines;
    std::string text = read_file(log());
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path log() const { return dir_.path() / "calls.log"; }
  ScopedEnv& env() { return env_; }

private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace ravok_test
