#include "ravok_object_model/integrations/usage/models.hpp"

namespace ravok_object_model::integrations::usage {

namespace {

template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json text_array(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const std::string& item : items) out.push_back(item);
  return out;
}

}  // namespace

Json ReportUsage::to_dict() const {
  Json page_list = Json::array();
  for (const PageStat& page : pages) {
    page_list.push_back(Json{{"section_id", page.section_id}, {"name", page.name}, {"views", page.views}});
  }
  Json viewer_list = Json::array();
  for (const ViewerStat& viewer : top_viewers) viewer_list.push_back(Json{{"user", viewer.user}, {"views", viewer.views}});
  Json load_object = nullptr;
  if (load) load_object = Json{{"count", load->count}, {"p10", load->p10}, {"p50", load->p50}, {"p90", load->p90}};

  Json out = Json::object();
  out["id"] = id;
  out["name"] = name;
  out["total_views"] = total_views;
  out["unique_viewers"] = unique_viewers;
  out["rank"] = or_null(rank);
  out["rank_total"] = or_null(rank_total);
  out["distribution_methods"] = text_array(distribution_methods);
  out["consumption_methods"] = text_array(consumption_methods);
  out["pages"] = std::move(page_list);
  out["unviewed_pages"] = text_array(unviewed_pages);
  out["top_viewers"] = std::move(viewer_list);
  out["load"] = std::move(load_object);
  out["last_visited"] = or_null(last_visited);
  return out;
}

Json WorkspaceUsage::to_dict() const {
  Json report_list = Json::array();
  for (const ReportUsage& report : reports) report_list.push_back(report.to_dict());
  Json out = Json::object();
  out["workspace_id"] = workspace_id;
  out["workspace_name"] = or_null(workspace_name);
  out["cluster_host"] = cluster_host;
  out["sources"] = text_array(sources);
  out["reports"] = std::move(report_list);
  return out;
}

}  // namespace ravok_object_model::integrations::usage
