#include "support/test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace ravok_test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "ravok-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv() {
  for (auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

void ScopedEnv::remember(const std::string& name) {
  if (saved_.count(name)) return;
  const char* cur = std::getenv(name.c_str());
  saved_[name] = cur ? std::optional<std::string>(cur) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

LoopbackFixture::LoopbackFixture() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env_.unset(name);
  }
}

ScopedCwd::ScopedCwd(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

namespace {

// Library code creates per-user folders as a side effect (every JSON write
// makes sure the cache folder exists), so no test may reach the real ones.
class UserFoldersEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    root_ = std::make_unique<TempDir>();
    env_ = std::make_unique<ScopedEnv>();
    fs::create_directories(root_->path() / "home");
    env_->set("HOME", (root_->path() / "home").string());
    env_->set("XDG_CONFIG_HOME", (root_->path() / "config").string());
    env_->set("XDG_DATA_HOME", (root_->path() / "data").string());
    env_->set("XDG_CACHE_HOME", (root_->path() / "cache").string());
    env_->set("XDG_RUNTIME_DIR", (root_->path() / "runtime").string());
    env_->unset("RAVOK_CONFIG");
    env_->unset("RAVOK_AUTH_DIR");
    // Nor the user's keyring: sign-in code finds no session bus unless a test
    // starts a private one (which reads the real address from
    // RAVOK_TEST_SESSION_BUS).
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) env_->set("RAVOK_TEST_SESSION_BUS", bus);
    env_->set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_->path() / "no-session-bus").string());
  }
  void TearDown() override {
    env_.reset();
    root_.reset();
  }

private:
  std::unique_ptr<TempDir> root_;
  std::unique_ptr<ScopedEnv> env_;
};

[[maybe_unused]] ::testing::Environment* const user_folders_environment =
    ::testing::AddGlobalTestEnvironment(new UserFoldersEnvironment);

}  // namespace

fs::path source_dir() { return RAVOK_TEST_SOURCE_DIR; }
fs::path binary_dir() { return RAVOK_TEST_BINARY_DIR; }

std::optional<fs::path> shared_dir() {
  if (const char* env = std::getenv("RAVOK_TEST_SHARED_DIR")) {
    if (fs::exists(env)) return fs::path(env);
  }
  fs::path p = RAVOK_TEST_SHARED_DIR;
  if (fs::exists(p)) return p;
  return std::nullopt;
}

fs::path data_dir() { return binary_dir() / "data"; }

std::vector<fs::path> corpus_pbir_reports(const fs::path& corpus) {
  std::vector<fs::path> reports;
  for (auto it = fs::recursive_directory_iterator(corpus); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && it->path().filename() == "report.json" &&
        it->path().parent_path().filename() == "definition" && fs::exists(it->path().parent_path() / "pages")) {
      reports.push_back(it->path().parent_path().parent_path());
    }
  }
  std::sort(reports.begin(), reports.end());
  return reports;
}

void use_flattened_fixtures(const TempDir& tmp, ScopedEnv& env, const fs::path& fixtures) {
  const fs::path flattened = tmp / "data" / "schemas" / "flattened";
  fs::create_directories(flattened);
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    fs::copy_file(entry.path(), flattened / entry.path().filename());
  }
  env.set("RAVOK_DATA_DIR", (tmp / "data").string());
  env.set("XDG_CACHE_HOME", (tmp / "cache").string());
  env.set("HOME", (tmp / "home").string());
}

bool use_built_data(const TempDir& tmp, ScopedEnv& env) {
  if (!fs::exists(data_dir() / "schemas" / "report" / "report")) return false;
  env.set("HOME", (tmp / "home").string());
  env.set("XDG_CONFIG_HOME", (tmp / "xdg-config").string());
  env.set("XDG_DATA_HOME", (tmp / "xdg-data").string());
  env.set("XDG_CACHE_HOME", (tmp / "xdg-cache").string());
  env.set("RAVOK_DATA_DIR", data_dir().string());
  return true;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << content;
}

}  // namespace ravok_test
