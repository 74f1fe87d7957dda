#include "ravok/core/tree_builder.hpp"

#include <fmt/format.h>

#include "ravok/core/display.hpp"
#include "ravok/core/term/text.hpp"

namespace ravok::core {

namespace {

constexpr std::string_view kCheck = "✓";
constexpr std::string_view kWarn = "⚠";
constexpr std::string_view kCross = "✗";

std::string symbol_of(std::string_view word) {
  if (word == "success") return std::string(kCheck);
  if (word == "warning") return std::string(kWarn);
  return std::string(kCross);
}

std::optional<std::string> warning_for(const WarningsDict& warnings, std::string_view key) {
  auto it = warnings.find(key);
  if (it == warnings.end()) return std::nullopt;
  return it->second;
}

bool has_status(const ValidationTreeNode& node) { return node.status && !node.status->empty(); }

void add_children_manual(const ValidationTreeNode& node, const std::string& prefix,
                         std::vector<std::shared_ptr<const term::Renderable>>& lines) {
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const ValidationTreeNode& child = *node.children[i];
    bool last = i + 1 == node.children.size();
    auto line = std::make_shared<term::Text>();
    if (has_status(child)) {
      line->append(*child.status, _status_color(child.status));
      line->append(" ");
    }
    line->append(prefix, "dim");
    line->append(last ? "└── " : "├── ", "dim");
    if (child.node_type == "file") {
      if (child.status && *child.status == kCheck)
        line->append(child.name, "dim");
      else
        line->append(child.name, _status_color(has_status(child) ? child.status : std::string(kCross)));
      if (child.warning && !child.warning->empty()) line->append(fmt::format(" ({})", *child.warning), "dim yellow");
    } else if (child.node_type == "page") {
      line->append(child.name, COLORS.page);
    } else if (child.node_type == "visual") {
      line->append(child.name, COLORS.visual);
    } else {
      line->append(child.name);
    }
    lines.push_back(std::move(line));
    if (!child.children.empty()) add_children_manual(child, prefix + (last ? "    " : "│   "), lines);
  }
}

}  // namespace

ValidationTreeNode::ValidationTreeNode(std::string name, std::optional<std::string> status, std::string node_type,
                                       std::optional<std::string> warning)
    : name(std::move(name)), status(std::move(status)), node_type(std::move(node_type)), warning(std::move(warning)) {}

ValidationTreeNode& ValidationTreeNode::add_child(ValidationTreeNode child) {
  children.push_back(std::make_unique<ValidationTreeNode>(std::move(child)));
  return *children.back();
}

std::unique_ptr<ValidationTreeNode> build_validation_tree_structure(std::string_view report_name,
                                                                    const std::vector<StatusEntry>& report_files,
                                                                    const PagesData& pages_data,
                                                                    const WarningsDict& warnings_dict) {
  bool errors = false, warnings = false;
  auto mark = [&](std::string_view word) {
    if (word == "error")
      errors = true;
    else if (word == "warning")
      warnings = true;
  };
  for (const auto& f : report_files) mark(f.status);
  for (const auto& [name, page] : pages_data) {
    if (page.status == kCross)
      errors = true;
    else if (page.status == kWarn)
      warnings = true;
    for (const auto& v : page.visuals) mark(v.status);
  }
  std::string root_status(errors ? kCross : warnings ? kWarn : kCheck);
  auto root = std::make_unique<ValidationTreeNode>(std::string(report_name), root_status, "report");
  for (const auto& f : report_files)
    root->add_child(ValidationTreeNode(f.name, symbol_of(f.status), "file", warning_for(warnings_dict, f.name)));
  for (const auto& [name, page] : pages_data) {
    auto& page_node = root->add_child(
        ValidationTreeNode(name + "/page.json", page.status, "file", warning_for(warnings_dict, "page/" + name)));
    for (const auto& v : page.visuals) {
      page_node.add_child(ValidationTreeNode(v.name + "/visual.json", symbol_of(v.status), "file",
                                             warning_for(warnings_dict, "visual/" + v.name)));
    }
  }
  return root;
}

std::string _status_color(const std::optional<std::string>& status) {
  if (status && *status == kCheck) return std::string(COLORS.success);
  if (status && *status == kWarn) return std::string(COLORS.warning);
  return std::string(COLORS.error);
}

term::Group render_tree_to_rich(const ValidationTreeNode& root) {
  std::vector<std::shared_ptr<const term::Renderable>> lines;
  auto first = std::make_shared<term::Text>();
  if (has_status(root)) {
    first->append(*root.status, _status_color(root.status));
    first->append(" ");
  }
  first->append(root.name, COLORS.report);
  lines.push_back(std::move(first));
  add_children_manual(root, "", lines);
  return term::Group(std::move(lines));
}

}  // namespace ravok::core
