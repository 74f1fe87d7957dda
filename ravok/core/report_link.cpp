#include "ravok/core/report_link.hpp"

#include "ravok/core/cli_config.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok_object_model/_report/platform.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"

namespace ravok::core {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
namespace fabric = ravok_object_model::integrations;

namespace {

std::optional<std::string> text_member(const Json& entry, std::string_view key) {
  const Json* value = rom::find(entry, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

const std::string* first_present(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a && !a->empty()) return &*a;
  if (b && !b->empty()) return &*b;
  return nullptr;
}

}  // namespace

ReportLink ReportLink::from_dict(const Json& entry) {
  ReportLink link;
  if (!entry.is_object()) return link;
  link.workspace_name = text_member(entry, "workspace_name");
  link.workspace_id = text_member(entry, "workspace_id");
  link.report_name = text_member(entry, "report_name");
  link.report_id = text_member(entry, "report_id");
  return link;
}

Json ReportLink::to_dict() const {
  Json out = Json::object();
  out["workspace_name"] = text_or_null(workspace_name);
  out["workspace_id"] = text_or_null(workspace_id);
  out["report_name"] = text_or_null(report_name);
  out["report_id"] = text_or_null(report_id);
  return out;
}

std::string link_key(const fs::path& report_dir) {
  std::error_code ec;
  fs::path absolute = fs::absolute(report_dir, ec);
  if (ec) absolute = report_dir;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) canonical = absolute.lexically_normal();
  std::string key = canonical.string();
  // weakly_canonical keeps a trailing separator that the folder's own path lacks.
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::string report_display_name(const fs::path& report_dir) {
  if (auto name = ravok_object_model::_report::read_report_display_name(report_dir)) return *name;
  fs::path dir = report_dir;
  if (dir.filename().empty()) dir = dir.parent_path();
  std::string last = dir.filename().string();
  constexpr std::string_view kSuffix = ".Report";
  if (rom::ends_with(last, kSuffix)) last.erase(last.size() - kSuffix.size());
  return last;
}

std::optional<ReportLink> get_link(const fs::path& report_dir) {
  auto config = get_config();
  const Json* entry = rom::find(config->report_links, link_key(report_dir));
  if (entry == nullptr || !entry->is_object() || entry->empty()) return std::nullopt;
  return ReportLink::from_dict(*entry);
}

void save_link(const fs::path& report_dir, const ReportLink& link) {
  auto config = get_config();
  config->report_links[link_key(report_dir)] = link.to_dict();
  save_config(config);
}

bool move_link(const fs::path& old_report_dir, const fs::path& new_report_dir) {
  auto config = get_config();
  const std::string old_key = link_key(old_report_dir);
  const Json* entry = rom::find(config->report_links, old_key);
  if (entry == nullptr) return false;
  Json moved = *entry;
  config->report_links.erase(old_key);
  config->report_links[link_key(new_report_dir)] = std::move(moved);
  save_config(config);
  return true;
}

bool clear_link(const fs::path& report_dir) {
  auto config = get_config();
  const std::string key = link_key(report_dir);
  if (rom::find(config->report_links, key) == nullptr) return false;
  config->report_links.erase(key);
  save_config(config);
  return true;
}

ReportLink stamp_link(const fs::path& report_dir, const std::string& report_label, const std::string& workspace_name,
                      const std::string& report_name, const StampLinkOptions& options) {
  std::optional<std::string> workspace_id;
  std::optional<std::string> report_id;
  try {
    workspace_id = fabric::get_fabric_operations()->resolve_workspace_id(workspace_name);
  } catch (const fabric::FabricError&) {
    workspace_id.reset();
  }
  try {
    report_id = fabric::get_fabric_operations()->resolve_item_id(workspace_name, report_name, "Report");
  } catch (const fabric::FabricError&) {
    report_id.reset();
  }
  ReportLink link{workspace_name, workspace_id, report_name, report_id};
  save_link(report_dir, link);
  if (options.announce) announce_link(report_label, link, /*saved=*/true);
  return link;
}

void announce_link(const std::string& report_label, const ReportLink& link, bool saved) {
  const std::string* workspace = first_present(link.workspace_name, link.workspace_id);
  const std::string* report = first_present(link.report_name, link.report_id);
  const std::string workspace_text = term::escape(workspace ? *workspace : std::string("?"));
  const std::string report_text = term::escape(report ? *report : std::string("?"));
  const std::string label = term::escape(report_label);
  const char* verb = saved ? "Linked report to" : "Report linked to";

  console().print(std::string("[dim]") + verb + "[/dim] [green]" + workspace_text + "[/green][dim]/[/dim][bright_red]" +
                  report_text + "[/bright_red]");
  console().print("[dim]  Re-point:[/dim] [yellow]ravok report link \"" + label +
                  "\" \"<Workspace.Workspace/Report.Report>\"[/yellow][dim]   Remove:[/dim] [yellow]ravok report "
                  "unlink \"" +
                  label + "\"[/yellow]");
}

}  // namespace ravok::core
