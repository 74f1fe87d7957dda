#pragma once
// The command-tree cache: every command, group, option, option choice and
// positional completion kind of the built command line, in one JSON file
// that the fast completion path reads on every Tab press.

#include <filesystem>
#include <optional>

#include "ravok_object_model/core/json/json.hpp"

namespace CLI {
class App;
}

namespace ravok::cli {

class OrderedGroup;

/// The node of one command or group: "help", "options", "path_completion"
/// and "subcommands", recursively. For the root application, its commands
/// come first and then its groups, each under every name it is attached by.
ravok_object_model::Json serialize_command(const CLI::App& command, const OrderedGroup& root);

/// The whole document: "version", "commands" and "command_tree".
ravok_object_model::Json completion_document(const OrderedGroup& root);

/// Writes the document to the per-user completion cache (or to `file`),
/// replacing what was there, and returns the path. Failures propagate.
std::filesystem::path _generate_completion_cache(const OrderedGroup& root,
                                                 const std::optional<std::filesystem::path>& file = std::nullopt);

}  // namespace ravok::cli
