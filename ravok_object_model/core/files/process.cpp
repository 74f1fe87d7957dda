#include "ravok_object_model/core/files/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "ravok_object_model/core/base/exceptions.hpp"

extern char** environ;

namespace ravok_object_model::core {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() { close_both(); }
  void close_both() noexcept {
    close_read();
    close_write();
  }
  void close_read() noexcept {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() noexcept {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

void open_pipe(Pipe& pipe, const std::string& name) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) raise_os_error(errno, name);
  pipe.read_end = fds[0];
  pipe.write_end = fds[1];
}

// Milliseconds left before `deadline`, for poll(); -1 waits without end.
int poll_wait(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 1000));
}

bool expired(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

// The child leads its own process group, so a script and whatever it started
// go together.
void kill_and_reap(pid_t pid) noexcept {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void raise_timeout(pid_t pid, const std::string& name, std::chrono::milliseconds limit) {
  kill_and_reap(pid);
  throw TimeoutError("Command '" + name + "' timed out after " + std::to_string(limit.count()) + " milliseconds");
}

}  // namespace

ProcessResult run_process(const std::string& executable, const std::vector<std::string>& argv,
                          const ProcessOptions& options) {
  const std::string name = argv.empty() ? executable : argv.front();
  Pipe out_pipe, err_pipe;
  open_pipe(out_pipe, name);
  open_pipe(err_pipe, name);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(executable.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> overridden;
  std::vector<char*> environment;
  if (!options.environment.empty()) {
    for (const auto& [key, value] : options.environment) overridden.push_back(key + "=" + value);
    for (char** entry = ::environ; *entry != nullptr; ++entry) {
      std::string_view text(*entry);
      std::string_view key = text.substr(0, text.find('='));
      bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                  [&](const auto& pair) { return pair.first == key; });
      if (!replaced) environment.push_back(*entry);
    }
    for (std::string& entry : overridden) environment.push_back(entry.data());
    environment.push_back(nullptr);
  }

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, args.data(),
                         environment.empty() ? ::environ : environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  out_pipe.close_write();
  err_pipe.close_write();
  if (rc != 0) raise_os_error(rc, name);

  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  ProcessResult result;
  pollfd fds[2] = {{out_pipe.read_end, POLLIN, 0}, {err_pipe.read_end, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    if (expired(deadline)) raise_timeout(pid, name, *options.timeout);
    int ready = ::poll(fds, 2, poll_wait(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      kill_and_reap(pid);
      raise_os_error(e, name);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  out_pipe.close_read();
  err_pipe.close_read();

  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      raise_os_error(errno, name);
    }
    if (expired(deadline)) raise_timeout(pid, name, *options.timeout);
    ::usleep(5000);
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace ravok_object_model::core
