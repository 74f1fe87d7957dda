// Extracting a mutated package either fails cleanly or leaves a whole
// extraction, and nothing is ever written outside the cache folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;

namespace {

const fs::path& work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("ravok-fuzz-pbix-" + std::to_string(::getpid()));
    fs::create_directories(d / "cache");
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path pbix = work_dir() / "input.pbix";
  {
    std::ofstream out(pbix, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  core::set_pbix_extraction_limits({.max_entries = 2000, .max_total_bytes = 64u << 20});
  try {
    (void)core::extract_pbix_to_cache(work_dir() / "cache", pbix, false);
  } catch (const core::Exception&) {
  } catch (const fs::filesystem_error&) {
  }
  // Only the cache folder and the input may exist in the work folder.
  for (const auto& entry : fs::directory_iterator(work_dir())) {
    const std::string name = entry.path().filename().string();
    if (name != "cache" && name != "input.pbix") std::abort();
  }
  std::error_code ec;
  fs::remove_all(work_dir() / "cache", ec);
  fs::create_directories(work_dir() / "cache");
  return 0;
}
