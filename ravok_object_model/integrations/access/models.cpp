#include "ravok_object_model/integrations/access/models.hpp"

namespace ravok_object_model::integrations::access {

namespace {

Json or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json Principal::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  out["kind"] = kind;
  out["upn"] = or_null(upn);
  out["identifier"] = or_null(identifier);
  return out;
}

Json AccessGrant::to_dict() const {
  Json out = Json::object();
  out["principal"] = principal.to_dict();
  out["tier"] = std::string(label(tier));
  out["source"] = source;
  out["raw_right"] = or_null(raw_right);
  return out;
}

Json Flag::to_dict() const {
  Json out = Json::object();
  out["enabled"] = enabled;
  out["known"] = known;
  out["detail"] = or_null(detail);
  return out;
}

Json AccessReport::to_dict() const {
  Json out = Json::object();
  out["report_id"] = report_id;
  out["report_name"] = or_null(report_name);
  out["workspace_id"] = workspace_id;
  out["workspace_name"] = or_null(workspace_name);
  out["mode"] = mode;
  out["org_wide"] = org_wide.to_dict();
  out["publish_to_web"] = publish_to_web.to_dict();
  Json grant_list = Json::array();
  for (const AccessGrant& grant : grants) grant_list.push_back(grant.to_dict());
  out["grants"] = std::move(grant_list);
  out["notes"] = notes;
  return out;
}

}  // namespace ravok_object_model::integrations::access
