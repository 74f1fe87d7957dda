#include "ravok_object_model/core/base/base64.hpp"

#include <array>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::core {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_values() {
  std::array<int, 256> values{};
  for (auto& v : values) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return values;
}

constexpr std::array<int, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_decode_strict(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string_view body = text.substr(0, text.size() - padding);
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (kValues[static_cast<unsigned char>(body[i])] < 0) {
      throw ValueError("Invalid base64 character " + py_repr(std::string_view(&body[i], 1)) +
                       " at position " + std::to_string(i));
    }
  }
  if (text.size() % 4 != 0 || (padding > 0 && body.size() % 4 == 0)) {
    throw ValueError("Incorrect base64 padding: " + std::to_string(text.size()) + " characters with " +
                     std::to_string(padding) + " '='");
  }
  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : body) {
    buffer = (buffer << 6 | static_cast<unsigned>(kValues[static_cast<unsigned char>(c)])) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buffer >> bits & 0xFF);
    }
  }
  return out;
}

std::string base64_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  std::size_t group_pos = 0;
  std::size_t pads = 0;
  bool complete = false;
  for (std::size_t i = 0; i < text.size() && !complete; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) throw ValueError("Invalid base64 character: non-ASCII byte at position " + std::to_string(i));
    if (byte == '=') {
      complete = group_pos >= 2 && group_pos + ++pads >= 4;
      continue;
    }
    if (kValues[byte] < 0) continue;
    pads = 0;
    buffer = (buffer << 6 | static_cast<unsigned>(kValues[byte])) & 0xFFFFFF;
    bits += 6;
    group_pos = (group_pos + 1) % 4;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buffer >> bits & 0xFF);
    }
  }
  if (!complete && group_pos != 0) throw ValueError("Incorrect base64 padding");
  return out;
}

}  // namespace ravok_object_model::core
