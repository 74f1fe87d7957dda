#pragma once
// The validation tree: report, page and visual files with a status symbol on
// each line, the symbols in one column at the left edge and the tree drawn to
// their right.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok/core/term/renderable.hpp"

namespace ravok::core {

struct ValidationTreeNode {
  explicit ValidationTreeNode(std::string name, std::optional<std::string> status = std::nullopt,
                              std::string node_type = "file", std::optional<std::string> warning = std::nullopt);
  /// Appends `child` and returns it, so that callers can add under it.
  ValidationTreeNode& add_child(ValidationTreeNode child);

  std::string name;
  /// "✓", "⚠" or "✗" on derived nodes; none or empty prints no symbol.
  std::optional<std::string> status;
  /// "report", "file", "page" or "visual": how the name is styled.
  std::string node_type;
  /// Shown after the name on "file" nodes only.
  std::optional<std::string> warning;
  std::vector<std::unique_ptr<ValidationTreeNode>> children;
};

/// A report file or visual finding: its name, message and status word
/// ("success", "warning", "error").
struct StatusEntry {
  std::string name;
  std::string message;
  std::string status;
};

struct PageEntry {
  /// The page's own symbol ("✓", "⚠", "✗"), shown as given.
  std::string status;
  std::string message;
  std::vector<StatusEntry> visuals;
};

/// Pages in display order, keyed by page name.
using PagesData = std::vector<std::pair<std::string, PageEntry>>;

/// Location key ("version.json", "page/<page>", "visual/<visual>") to warning.
using WarningsDict = std::map<std::string, std::string, std::less<>>;

/// The tree of one validation: the report as root (✗ on any error, else ⚠ on
/// any warning, else ✓), its files, then each page with its visuals.
std::unique_ptr<ValidationTreeNode> build_validation_tree_structure(std::string_view report_name,
                                                                    const std::vector<StatusEntry>& report_files,
                                                                    const PagesData& pages_data,
                                                                    const WarningsDict& warnings_dict = {});

/// One styled line per node, root first, then depth-first.
term::Group render_tree_to_rich(const ValidationTreeNode& root);

/// The style of a status symbol: success for ✓, warning for ⚠, error for the
/// rest.
std::string _status_color(const std::optional<std::string>& status);

}  // namespace ravok::core
