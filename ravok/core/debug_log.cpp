#include "ravok/core/debug_log.hpp"

#include <atomic>
#include <iostream>
#include <string>

namespace ravok::core::debug_log {

namespace {

std::atomic<bool> g_enabled{false};

}  // namespace

void enable(bool value) { g_enabled = value; }

bool is_enabled() { return g_enabled; }

void log(std::string_view category, std::string_view message) {
  if (!g_enabled) return;
  std::string line = "  [debug:";
  line.append(category);
  line += "] ";
  line.append(message);
  line += '\n';
  // Looked up on every call, so a stream replaced at run time gets the line.
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

void command(std::string_view message) { log("command", message); }

}  // namespace ravok::core::debug_log
