#pragma once
// Random object names: lower-case hex drawn from the operating system's
// secure random source. No check against existing names is made; a clash is
// left to chance (64 or 80 random bits).

#include <cstddef>
#include <string>

namespace ravok_object_model::core {

/// 16 hex characters (8 random bytes).
std::string generate_page_id();
/// 16 hex characters (8 random bytes).
std::string generate_visual_id();
/// 20 hex characters (10 random bytes), the historical length of filter names.
std::string generate_filter_id();
/// 20 hex characters (10 random bytes), the historical length of bookmark names.
std::string generate_bookmark_id();

/// A random version-4 UUID: 36 characters, lower-case hex in groups of 8, 4,
/// 4, 4 and 12 joined by hyphens.
std::string generate_uuid4();

/// `byte_count` bytes from the secure random source as lower-case hex, high
/// half first. Throws OSError when the source fails.
std::string random_hex(std::size_t byte_count);

}  // namespace ravok_object_model::core
