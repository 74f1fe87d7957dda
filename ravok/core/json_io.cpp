#include "ravok/core/json_io.hpp"

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;

Json read_json(const std::filesystem::path& path) {
  // Parse the decoded text directly: read_json_file would put the path in
  // front of every parse message, and callers add their own context.
  return rom::parse_json(rom::read_text_file(path));
}

void write_json(const std::filesystem::path& path, const Json& data) { rom::atomic_write_json(path, data); }

}  // namespace ravok::core
