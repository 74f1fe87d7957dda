#include "ravok_object_model/core/base/id_generation.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::core {

namespace {

void fill_random(unsigned char* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      // A signal can interrupt the wait for the entropy pool at boot.
      if (errno == EINTR) continue;
      int err = errno;
      throw OSError("[Errno " + std::to_string(err) + "] " + std::strerror(err), err);
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string random_hex(std::size_t byte_count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<unsigned char> bytes(byte_count);
  fill_random(bytes.data(), bytes.size());
  std::string out;
  out.reserve(byte_count * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string generate_page_id() { return random_hex(8); }
std::string generate_visual_id() { return random_hex(8); }
std::string generate_filter_id() { return random_hex(10); }
std::string generate_bookmark_id() { return random_hex(10); }

std::string generate_uuid4() {
  std::string hex = random_hex(16);
  hex[12] = '4';  // version
  constexpr char variant[] = "89ab";
  const auto nibble = static_cast<unsigned>(hex[16] <= '9' ? hex[16] - '0' : hex[16] - 'a' + 10);
  hex[16] = variant[nibble & 3U];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace ravok_object_model::core
