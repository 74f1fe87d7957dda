#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/"), as the service uses
// for file payloads.

#include <string>
#include <string_view>

namespace ravok_object_model::core {

/// The padded base64 form of `bytes`.
std::string base64_encode(std::string_view bytes);

/// Decodes strict padded base64: only the 64 alphabet characters, a length
/// that is a multiple of four, and one or two "=" only to complete the last
/// group. Anything else (white space and line breaks included) raises
/// ValueError naming the offending character and its position.
std::string base64_decode_strict(std::string_view text);

/// Decodes base64 the forgiving way: ASCII characters outside the alphabet
/// (line breaks, spaces) are skipped and decoding stops at the padding that
/// completes the last group. Missing or wrong padding and any non-ASCII
/// character raise ValueError.
std::string base64_decode_lenient(std::string_view text);

}  // namespace ravok_object_model::core
