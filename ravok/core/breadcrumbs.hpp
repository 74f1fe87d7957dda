#pragma once
// Next-step suggestions: after a command has shown or changed one object, a
// "Next:" block with up to three ready-to-run command lines.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/paths/parser.hpp"

namespace ravok::core {

using ravok_object_model::core::PathType;

struct BreadcrumbSuggestion {
  /// A template with {report}, {page}, {visual}, {path} and {page_parent} in
  /// the table; a finished command line once filled.
  std::string command;
  std::string description;
  bool operator==(const BreadcrumbSuggestion&) const = default;
};

/// What selects a row within one command's entry: nothing (the fallback row),
/// a path type, or an outcome text ("success", "error").
using BreadcrumbKey = std::variant<std::monostate, PathType, std::string>;

/// Rows in table order.
using BreadcrumbMap = std::vector<std::pair<BreadcrumbKey, std::vector<BreadcrumbSuggestion>>>;

/// Command key to its rows.
extern const std::map<std::string, BreadcrumbMap, std::less<>> BREADCRUMBS;

/// The suggestions for a command and the object it worked on, with every
/// placeholder filled, in table order. Suggestions for the `script` command
/// are left out while it is not built in, and those naming a `wireframe`
/// command always (there is no such command).
std::vector<BreadcrumbSuggestion> get_breadcrumbs(std::string_view command,
                                                  std::optional<PathType> path_type = std::nullopt,
                                                  std::optional<std::string_view> path = std::nullopt,
                                                  std::optional<std::string_view> result_state = std::nullopt);

/// Prints the "Next:" block with the first three suggestions of
/// `get_breadcrumbs`. Nothing in quiet mode, in JSON output mode, when
/// standard output is not a terminal, or when there is nothing to suggest.
void print_breadcrumbs(std::optional<std::string_view> command = std::nullopt,
                       std::optional<PathType> path_type = std::nullopt,
                       std::optional<std::string_view> path = std::nullopt,
                       std::optional<std::string_view> result_state = std::nullopt);
/// Prints these suggestions as they are, under the same rules.
void print_breadcrumbs(const std::vector<BreadcrumbSuggestion>& suggestions);

/// What commands call at the end of their output.
void breadcrumb(std::string_view command, std::optional<PathType> path_type = std::nullopt,
                std::optional<std::string_view> path = std::nullopt,
                std::optional<std::string_view> result_state = std::nullopt);

/// The row without suggestions that name commands this build does not have.
std::vector<BreadcrumbSuggestion> _filter_standalone_suggestions(const std::vector<BreadcrumbSuggestion>& suggestions,
                                                                 bool enable_script);

/// Names taken from an object path, and the values of the placeholders.
struct BreadcrumbNames {
  std::string report;
  std::string page;
  std::string visual;
  std::string path;
  std::string page_parent;
};
BreadcrumbNames _names_from_path(std::optional<std::string_view> path);
std::string _fill_template(std::string_view command_template, const BreadcrumbNames& names);

}  // namespace ravok::core
