#pragma once
// The checks page and visual copy run on the documents they read and the
// identities they draw, and the byte restore of their rollbacks. Every
// refusal is a ValueError whose message begins with the caller's label.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::io::copier {

/// Reads `path` (reader errors pass through) and returns the document when
/// it is a JSON object; otherwise "<label> must contain a JSON object: <path>".
Json _require_json_object(const std::filesystem::path& path, std::string_view label);

/// The filters of `data`'s `filterConfig.filters`, each with a non-empty
/// text `name`. The pointers lead into `data`: renaming through them renames
/// the filters there. They stay valid while nothing is inserted into or
/// removed from the filter list.
std::vector<Json*> _identity_filters(Json& data, std::string_view label);

/// The object entries of a page binding's `parameters`, as pointers into
/// `binding` (same rules as above).
std::vector<Json*> _binding_parameters(Json& binding, std::string_view label);

/// Draws from `generator` up to 100 times; the first non-empty draw not in
/// `reserved` is added to it and returned. Otherwise ValueError "Unable to
/// generate a unique <label> ID", with `reserved` unchanged.
std::string _allocate_copy_identity(const std::function<std::string()>& generator,
                                    std::set<std::string>& reserved, std::string_view label);

/// Gives `path` back the bytes it held before an operation (through
/// ".<name>.restore-<8 hex>" beside it and one rename), or deletes it when
/// it did not exist then (`original` none).
void _restore_file_bytes(const std::filesystem::path& path, const std::optional<std::string>& original);

/// The nearest folder above `page_dir` (unresolved) whose name ends with
/// ".Report"; `page_dir` must lie in its `definition/pages`.
std::filesystem::path _report_root_for_page(const std::filesystem::path& page_dir, std::string_view label);

}  // namespace ravok_object_model::io::copier
