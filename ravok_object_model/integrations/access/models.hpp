#pragma once
// The access picture of one published report: who holds access, at what tier,
// how each principal got it, and the organisation-wide and publish-to-web
// flags. Plain values: the resolver fills and merges them in place.

#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/access/permissions.hpp"

namespace ravok_object_model::integrations::access {

/// A user, group, service principal or the whole organisation.
struct Principal {
  std::string name;
  /// "User", "Group", "App" or "Org"; printed as the principal's type.
  std::string kind;
  std::optional<std::string> upn{};
  std::optional<std::string> identifier{};

  /// {"name", "kind", "upn", "identifier"}; absent values as null.
  Json to_dict() const;
};

/// One principal's effective access and how it was obtained.
struct AccessGrant {
  Principal principal;
  AccessTier tier;
  std::string source;
  /// The right or role as the service wrote it, before normalisation.
  std::optional<std::string> raw_right{};

  /// {"principal", "tier" (the label), "source", "raw_right"}.
  Json to_dict() const;
};

/// A tri-state flag: `known` false means not determined, whatever `enabled`
/// holds, so a source that cannot see the flag never shows it as off.
struct Flag {
  bool enabled = false;
  bool known = true;
  /// Who shared the report, or why the state was not read.
  std::optional<std::string> detail{};

  /// {"enabled", "known", "detail"}.
  Json to_dict() const;
};

/// The full access picture of one report. Both flags start confirmed off.
struct AccessReport {
  std::string report_id;
  std::string workspace_id;
  std::optional<std::string> report_name{};
  std::optional<std::string> workspace_name{};
  /// "admin" from the administrator endpoints, "limited" from the fallback.
  std::string mode = "admin";
  /// In display order.
  std::vector<AccessGrant> grants{};
  Flag org_wide{};
  Flag publish_to_web{};
  std::vector<std::string> notes{};

  /// {"report_id", "report_name", "workspace_id", "workspace_name", "mode",
  /// "org_wide", "publish_to_web", "grants", "notes"}: not the field order.
  Json to_dict() const;
};

}  // namespace ravok_object_model::integrations::access
