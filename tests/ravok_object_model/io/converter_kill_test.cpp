// Conversions killed at random moments leave nothing that the next run does
// not clean up, and never a damaged source.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "pbir_fixture.hpp"
#include "ravok_object_model/core/files/leftovers.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "ravok_object_model/io/converter.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::io::ReportConverter;
using ravok_test::TempDir;
namespace core = ravok_object_model::core;
namespace fs = std::filesystem;

// Folder -> package -> folder, once.
void round_trip(const fs::path& source, const fs::path& out, const fs::path& cache) {
  const fs::path pbix = out / "Sales.pbix";
  ReportConverter::convert(source, pbix, "pbix");
  const fs::path extracted = core::extract_pbix_to_cache(cache, pbix, false);
  ReportConverter::convert(extracted, out / "back" / "Sales.Report", "pbir",
                           {.source_format = "pbix", .pbix_source_path = pbix});
}

std::vector<std::string> names_below(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    names.push_back(fs::relative(it->path(), dir).string());
  return names;
}

TEST(ConverterKillTest, HundredKillsLeaveNothingTheNextRunKeeps) {
  TempDir tmp;
  const fs::path source = tmp / "src" / "Sales.Report";
  io_fixture::write_report(source);
  const std::vector<std::string> source_before = names_below(source);
  const fs::path out = tmp / "out";
  const fs::path cache = tmp / "cache";
  fs::create_directories(out);
  round_trip(source, out, cache);

  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  for (int kill = 0; kill < 100; ++kill) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        for (;;) round_trip(source, out, cache);
      } catch (...) {
        _exit(3);
      }
    }
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the conversion loop stopped by itself: " << status;
  }
  EXPECT_EQ(names_below(source), source_before) << "the source is never touched";

  // Once nothing of those runs can be alive, the next run tidies up.
  const auto previous = core::set_stale_temporary_age(std::chrono::seconds(0));
  round_trip(source, out, cache);
  core::set_stale_temporary_age(previous);
  for (const std::string& name : names_below(out)) {
    EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
    EXPECT_EQ(name.find("ravok-convert"), std::string::npos) << name;
  }
  std::vector<std::string> extractions;
  for (const auto& entry : fs::directory_iterator(cache)) extractions.push_back(entry.path().filename().string());
  EXPECT_EQ(extractions, std::vector<std::string>{core::pbix_cache_key(out / "Sales.pbix")});
}

}  // namespace
