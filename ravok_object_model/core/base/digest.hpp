#pragma once
// Message digests in lower-case hexadecimal, through OpenSSL's EVP interface.

#include <string>
#include <string_view>

namespace ravok_object_model::core {

/// SHA-1 of the bytes, 40 lower-case hex digits.
std::string sha1_hex(std::string_view data);

/// SHA-256 of the bytes, 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);

}  // namespace ravok_object_model::core
