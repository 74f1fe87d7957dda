#include "ravok_object_model/integrations/access/resolver.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/integrations/access/errors.hpp"
#include "scripted_access_client.hpp"

namespace {

using namespace ravok_object_model::integrations::access;
using ravok_object_model::Json;
using ravok_object_model::integrations::usage::UsageAuthError;
using ravok_object_model::integrations::usage::UsageError;
using ravok_test::ScriptedAccessClient;
using ravok_test::ScriptedAnswer;

const std::string kReportUsers = "admin/reports/r-1/users";
const std::string kAdminWorkspaceUsers = "admin/groups/w-1/users";
const std::string kOrgList = "admin/widelySharedArtifacts/linksSharedToWholeOrganization";
const std::string kWebList = "admin/widelySharedArtifacts/publishedToWeb";
const std::string kWorkspaceUsers = "groups/w-1/users";
const std::string kReport = "groups/w-1/reports/r-1";
const std::string kDatasetUsers = "groups/w-1/datasets/d-1/users";
const char* kLimitedNote =
    "Limited view (non-admin): per-report direct shares, org-wide link, and publish-to-web are not exposed by "
    "supported non-admin APIs. Run as a Fabric/Power BI admin for the full picture.";

// One line per grant: "tier | name | kind | source | raw right".
std::vector<std::string> rows(const AccessReport& report) {
  std::vector<std::string> out;
  for (const AccessGrant& grant : report.grants) {
    out.push_back(std::string(label(grant.tier)) + " | " + grant.principal.name + " | " + grant.principal.kind +
                  " | " + grant.source + " | " + grant.raw_right.value_or("-"));
  }
  return out;
}

ScriptedAnswer page(std::string_view entries, std::optional<std::string> token = std::nullopt) {
  Json body = Json::object();
  body["ArtifactAccessEntities"] = Json::parse(entries);
  if (token) body["continuationToken"] = *token;
  return {ScriptedAnswer::Kind::Body, body, 200};
}

class AdminAccessTest : public ::testing::Test {
protected:
  ScriptedAccessClient client;

  AdminAccessTest() {
    client.answer(kReportUsers, ScriptedAnswer::json(R"({"value":[]})"));
    client.answer(kOrgList, page("[]"));
    client.answer(kWebList, page("[]"));
  }
};

TEST_F(AdminAccessTest, TheAdministratorPictureAttributesSortsAndAddsTheOrganisationRow) {
  client.answer(kReportUsers, ScriptedAnswer::json(R"({"value":[
    {"principalType":"User","reportUserAccessRight":"ReadWrite","displayName":"Zoe",
     "emailAddress":"Zoe@Contoso.com","identifier":"zoe@contoso.com","graphId":"g-zoe"},
    {"reportUserAccessRight":"Read","identifier":"amy@contoso.com"},
    {"principalType":" Group ","reportUserAccessRight":"ReadReshare","displayName":"Finance","identifier":"grp-1"},
    {"principalType":"App","reportUserAccessRight":"Owner","displayName":"Deploy bot","identifier":"app-1",
     "graphId":"g-app"},
    {"principalType":"group","reportUserAccessRight":"read","displayName":""},
    {"principalType":"","reportUserAccessRight":"ReadCopy","displayName":"Bob","emailAddress":"bob@contoso.com",
     "identifier":"no-at-sign"}
  ]})"));
  client.answer(kAdminWorkspaceUsers, ScriptedAnswer::json(R"({"value":[
    {"groupUserAccessRight":"Member","emailAddress":"ZOE@contoso.com"},
    {"groupUserAccessRight":"Admin","identifier":"grp-1"},
    {"groupUserAccessRight":"","emailAddress":"bob@contoso.com"}
  ]})"));
  client.answer(kOrgList, page(R"([{"artifactId":"other"}])", "tok1"));
  client.answer(kOrgList + "?continuationToken=tok1",
                page(R"([{"artifactId":"R-1","accessRight":"Read","sharer":{"emailAddress":"zoe@contoso.com"}}])"));

  AccessReport report = resolve_report_access(client, "w-1", "r-1", {.workspace_name = "Finance WS",
                                                                      .report_name = "Sales"});

  EXPECT_EQ(report.to_dict(), Json::parse(R"j({
    "report_id":"r-1","report_name":"Sales","workspace_id":"w-1","workspace_name":"Finance WS","mode":"admin",
    "org_wide":{"enabled":true,"known":true,"detail":"Read, shared by zoe@contoso.com"},
    "publish_to_web":{"enabled":false,"known":true,"detail":null},
    "grants":[
      {"principal":{"name":"Deploy bot","kind":"App","upn":null,"identifier":"g-app"},
       "tier":"Owner","source":"Service principal","raw_right":"Owner"},
      {"principal":{"name":"Zoe","kind":"User","upn":"Zoe@Contoso.com","identifier":"g-zoe"},
       "tier":"Write","source":"Workspace Member","raw_right":"ReadWrite"},
      {"principal":{"name":"Finance","kind":"Group","upn":null,"identifier":"grp-1"},
       "tier":"Reshare","source":"Group (members inherit)","raw_right":"ReadReshare"},
      {"principal":{"name":"(unknown)","kind":"User","upn":null,"identifier":null},
       "tier":"View","source":"Direct share","raw_right":"read"},
      {"principal":{"name":"(Whole organization)","kind":"Org","upn":null,"identifier":null},
       "tier":"View","source":"Org-wide link","raw_right":"Read"},
      {"principal":{"name":"amy@contoso.com","kind":"User","upn":"amy@contoso.com","identifier":"amy@contoso.com"},
       "tier":"View","source":"Direct share","raw_right":"Read"},
      {"principal":{"name":"Bob","kind":"User","upn":"bob@contoso.com","identifier":"no-at-sign"},
       "tier":"View","source":"Direct share","raw_right":"ReadCopy"}
    ],
    "notes":[]})j"));
  EXPECT_EQ(client.calls, (std::vector<std::string>{kReportUsers, kAdminWorkspaceUsers, kOrgList,
                                                    kOrgList + "?continuationToken=tok1", kWebList}));
}

TEST_F(AdminAccessTest, AnOrganisationUserRowMakesTheLinkRowNeedless) {
  client.answer(kReportUsers, ScriptedAnswer::json(R"({"value":[
    {"principalType":"None","reportUserAccessRight":"Read","displayName":"Everyone"}]})"));
  client.answer(kOrgList, page(R"([{"artifactId":"r-1","accessRight":"ReadReshare"}])"));
  AccessReport report = resolve_report_access(client, "w-1", "r-1");
  EXPECT_EQ(rows(report), std::vector<std::string>{"View | (Whole organization) | Org | Whole organization | Read"});
  EXPECT_EQ(report.org_wide.detail, "ReadReshare");
}

TEST_F(AdminAccessTest, TheReportUsersAnswerDecidesBetweenFallbackAndError) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    const char* outcome;  // "limited", "AccessError" or "UsageError"
  };
  const std::vector<Case> cases{
      {"401 falls back", ScriptedAnswer::refused(401), "limited"},
      {"403 falls back", ScriptedAnswer::refused(403), "limited"},
      {"404 is an error", ScriptedAnswer::none(), "AccessError"},
      {"an array is an error", ScriptedAnswer::json("[]"), "AccessError"},
      {"a scalar is an error", ScriptedAnswer::json("7"), "AccessError"},
      {"an unreachable service is no refusal", ScriptedAnswer::unreachable(), "UsageError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.calls.clear();
    client.answer(kReportUsers, c.answer);
    std::string outcome;
    try {
      outcome = resolve_report_access(client, "w-1", "r-1").mode;
    } catch (const AccessError& error) {
      outcome = "AccessError";
      EXPECT_STREQ(error.what(), "The admin access lookup returned no data (report not found or inaccessible).");
      EXPECT_EQ(error.hint(), "Check the report id/name, or omit it to resolve from the workspace.");
    } catch (const UsageAuthError&) {
      outcome = "UsageAuthError";
    } catch (const UsageError&) {
      outcome = "UsageError";
    }
    EXPECT_EQ(outcome, c.outcome);
    if (outcome != "limited") {
      EXPECT_EQ(client.calls, std::vector<std::string>{kReportUsers});
    }
  }
}

TEST_F(AdminAccessTest, AFailedRoleLookupLeavesEveryUserADirectShare) {
  client.answer(kReportUsers, ScriptedAnswer::json(R"({"value":[{"emailAddress":"zoe@contoso.com"}]})"));
  client.answer(kAdminWorkspaceUsers, ScriptedAnswer::refused(403));
  EXPECT_EQ(rows(resolve_report_access(client, "w-1", "r-1")),
            std::vector<std::string>{"None | zoe@contoso.com | User | Direct share | -"});
}

struct ScanCase {
  const char* name;
  std::function<void(ScriptedAccessClient&)> script;
  Json org_wide;
  Json publish_to_web;
  std::size_t org_calls;
};

TEST_F(AdminAccessTest, WidelySharedScansDecideTheFlags) {
  const auto endless = [](std::string_view list) {
    return [list = std::string(list)](const std::string& path) -> std::optional<ScriptedAnswer> {
      if (path.rfind(list, 0) != 0) return std::nullopt;
      return page(R"([{"artifactId":"other"}])", "t" + std::to_string(path.size()));
    };
  };
  const Json off = Json::parse(R"({"enabled":false,"known":true,"detail":null})");
  const std::vector<ScanCase> cases{
      {"a match on page 3 ends the scan",
       [](ScriptedAccessClient& c) {
         c.answer(kOrgList, page(R"([{"artifactId":"x"}])", "a"));
         c.answer(kOrgList + "?continuationToken=a", page("[]", "b%3D"));
         c.answer(kOrgList + "?continuationToken=b%3D",
                  page(R"([{"accessRight":"Read"},{"artifactId":"r-1","sharer":{"displayName":"Ann"}},
                           {"artifactId":"r-1","accessRight":"ReadWrite"}])",
                       "c"));
       },
       Json::parse(R"({"enabled":true,"known":true,"detail":"shared by Ann"})"), off, 3},
      {"100 pages that all carry a token are not a conclusion",
       [&](ScriptedAccessClient& c) {
         c.answers.erase(kOrgList);
         c.fallback = endless(kOrgList);
       },
       Json::parse(R"({"enabled":false,"known":false,"detail":"Could not read org-wide link list"})"), off, 100},
      {"a 403 on publish-to-web alone",
       [](ScriptedAccessClient& c) {
         c.answer(kOrgList, page(R"([{"artifactId":"R-1"}])"));
         c.answer(kWebList, ScriptedAnswer::refused(403));
       },
       Json::parse(R"({"enabled":true,"known":true,"detail":null})"),
       Json::parse(R"({"enabled":false,"known":false,"detail":"Could not read publish-to-web list"})"), 1},
      {"an answer without an object reads as confirmed off",
       [](ScriptedAccessClient& c) {
         c.answer(kOrgList, ScriptedAnswer::none());
         c.answer(kWebList, ScriptedAnswer::json(R"({"artifactAccessEntities":[
           {"artifactId":"r-1","accessRight":"View","sharer":"not an object"}]})"));
       },
       off, Json::parse(R"({"enabled":true,"known":true,"detail":"View"})"), 1},
      {"an unreachable page leaves the flag undetermined",
       [](ScriptedAccessClient& c) {
         c.answer(kOrgList, page("[]", "a"));
         c.answer(kOrgList + "?continuationToken=a", ScriptedAnswer::unreachable());
         c.answer(kWebList, page(R"([{"artifactId":"r-1","sharer":{"displayName":""}}])"));
       },
       Json::parse(R"({"enabled":false,"known":false,"detail":"Could not read org-wide link list"})"),
       Json::parse(R"({"enabled":true,"known":true,"detail":null})"), 2},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAccessClient scripted = client;
    c.script(scripted);
    AccessReport report = resolve_report_access(scripted, "w-1", "r-1");
    EXPECT_EQ(report.org_wide.to_dict(), c.org_wide);
    EXPECT_EQ(report.publish_to_web.to_dict(), c.publish_to_web);
    EXPECT_EQ(std::count_if(scripted.calls.begin(), scripted.calls.end(),
                            [](const std::string& call) { return call.rfind(kOrgList, 0) == 0; }),
              static_cast<std::ptrdiff_t>(c.org_calls));
    // Both lists are always scanned, whatever the first one found.
    EXPECT_NE(std::find(scripted.calls.begin(), scripted.calls.end(), kWebList), scripted.calls.end());
  }
}

TEST_F(AdminAccessTest, AnswersOfTheWrongShapeNeverFail) {
  client.answer(kReportUsers, ScriptedAnswer::json(R"({"value":["zoe",null,7,{"displayName":"Ann"}]})"));
  client.answer(kAdminWorkspaceUsers, ScriptedAnswer::json(R"({"value":{"groupUserAccessRight":"Admin"}})"));
  client.answer(kOrgList, ScriptedAnswer::json(R"({"ArtifactAccessEntities":[],"artifactAccessEntities":[
    "r-1",{"artifactId":null},{"artifactId":"r-1","accessRight":"Read","sharer":[]}]})"));
  client.answer(kWebList, ScriptedAnswer::json(R"({"ArtifactAccessEntities":{"artifactId":"r-1"}})"));
  AccessReport report = resolve_report_access(client, "w-1", "r-1");
  EXPECT_EQ(rows(report), (std::vector<std::string>{"View | (Whole organization) | Org | Org-wide link | Read",
                                                    "None | Ann | User | Direct share | -"}));
  EXPECT_EQ(report.org_wide.detail, "Read");
  EXPECT_EQ(report.publish_to_web.to_dict(), Json::parse(R"({"enabled":false,"known":true,"detail":null})"));
}

TEST(AccessSortTest, TierDescendingThenFoldedNameAndStableOtherwise) {
  AccessReport report{"r", "w"};
  for (const auto& [name, tier, source] : std::vector<std::tuple<std::string, AccessTier, std::string>>{
           {"bob", AccessTier::VIEW, "first"},
           {"Nobody", AccessTier::NONE, "-"},
           {"Ann", AccessTier::VIEW, "-"},
           {"BOB", AccessTier::VIEW, "second"},
           {"9 lives", AccessTier::VIEW, "-"},
           {"(Whole organization)", AccessTier::VIEW, "-"},
           {"Zed", AccessTier::ADMIN, "-"}}) {
    report.grants.push_back({{name, "User"}, tier, source});
  }
  _sort_grants(report);
  EXPECT_EQ(rows(report), (std::vector<std::string>{
                              "Admin | Zed | User | - | -",
                              "View | (Whole organization) | User | - | -",
                              "View | 9 lives | User | - | -",
                              "View | Ann | User | - | -",
                              "View | bob | User | first | -",
                              "View | BOB | User | second | -",
                              "None | Nobody | User | - | -",
                          }));
}

// ---- the limited view --------------------------------------------------------------------------

class LimitedAccessTest : public ::testing::Test {
protected:
  ScriptedAccessClient client;

  LimitedAccessTest() {
    client.answer(kReportUsers, ScriptedAnswer::refused(401));
    client.answer(kReport, ScriptedAnswer::json(R"({"id":"r-1","datasetId":"d-1"})"));
  }
};

struct MergeCase {
  const char* name;
  const char* workspace_users;
  const char* dataset_users;
  std::vector<std::string> rows;
};

TEST_F(LimitedAccessTest, WorkspaceRolesAndModelGrantsMergeByPrincipalKey) {
  const std::vector<MergeCase> cases{
      {"a higher model right raises the workspace row once",
       R"([{"groupUserAccessRight":"Viewer","displayName":"Zoe","identifier":"zoe-id"}])",
       R"([{"datasetUserAccessRight":"ReadExplore","displayName":"Zoe","identifier":"ZOE-ID"},
           {"datasetUserAccessRight":"ReadWrite","displayName":"Zoe","identifier":"zoe-id"}])",
       {"Write | Zoe | User | Workspace Viewer + Model share | ReadWrite"}},
      {"a model right of no higher tier leaves no trace",
       R"([{"groupUserAccessRight":"Contributor","emailAddress":"zoe@contoso.com"}])",
       R"([{"datasetUserAccessRight":"ReadWrite","emailAddress":"ZOE@contoso.com"},
           {"datasetUserAccessRight":"Read","emailAddress":"zoe@contoso.com"}])",
       {"Write | zoe@contoso.com | User | Workspace Contributor | Contributor"}},
      {"one key by graphId despite different mail",
       R"([{"groupUserAccessRight":"Viewer","displayName":"Zoe","emailAddress":"zoe@old.com","graphId":"G-1"}])",
       R"([{"datasetUserAccessRight":"ReadReshare","displayName":"Zoe B","emailAddress":"zoe@new.com",
            "graphId":"g-1"}])",
       {"Reshare | Zoe | User | Workspace Viewer + Model share | ReadReshare"}},
      {"without an identifier the upn decides, and without a upn the name",
       R"([{"groupUserAccessRight":"Viewer","displayName":"Ann","emailAddress":"ann@contoso.com"},
           {"groupUserAccessRight":"Viewer","displayName":"Cy"}])",
       R"([{"datasetUserAccessRight":"ReadWrite","displayName":"Someone","emailAddress":"ANN@contoso.com"},
           {"datasetUserAccessRight":"ReadWrite","displayName":"cy"}])",
       {"Write | Ann | User | Workspace Viewer + Model share | ReadWrite",
        "Write | Cy | User | Workspace Viewer + Model share | ReadWrite"}},
      {"the whole organisation",
       R"([{"principalType":"None","groupUserAccessRight":"Viewer"}])",
       R"([{"principalType":"None","datasetUserAccessRight":"ReadExplore"}])",
       {"Build | (Whole organization) | Org | Whole organization + Whole organization (model) | ReadExplore"}},
      {"two workspace rows with one key: the model grant joins the later one",
       R"j([{"groupUserAccessRight":"Viewer","displayName":"Zoe (old)","identifier":"z"},
           {"groupUserAccessRight":"Viewer","displayName":"Zoe","identifier":"Z"}])j",
       R"([{"datasetUserAccessRight":"ReadWrite","identifier":"z"}])",
       {"Write | Zoe | User | Workspace Viewer + Model share | ReadWrite", "View | Zoe (old) | User | Workspace Viewer | Viewer"}},
      {"applications merge like users; a model-only principal gets one row that later grants raise",
       R"([{"principalType":"App","groupUserAccessRight":"Member","displayName":"Bot","identifier":"app-1"},
           {"groupUserAccessRight":null,"displayName":"Idle"}])",
       R"([{"principalType":"App","datasetUserAccessRight":"Read","identifier":"APP-1"},
           {"principalType":"Group","datasetUserAccessRight":"Read","displayName":"Readers"},
           {"datasetUserAccessRight":"ReadWriteReshare","displayName":"Readers"}])",
       {"Owner | Bot | App | Workspace Member | Member",
        "Write | Readers | Group | Model share | ReadWriteReshare",
        "None | Idle | User | Workspace None | -"}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    client.answer(kWorkspaceUsers, {ScriptedAnswer::Kind::Body, Json{{"value", Json::parse(c.workspace_users)}}, 200});
    client.answer(kDatasetUsers, {ScriptedAnswer::Kind::Body, Json{{"value", Json::parse(c.dataset_users)}}, 200});
    AccessReport report = resolve_report_access(client, "w-1", "r-1");
    EXPECT_EQ(report.mode, "limited");
    EXPECT_EQ(rows(report), c.rows);
  }
}

TEST_F(LimitedAccessTest, FlagsStayUndeterminedAndOneNoteAsksForAnAdministrator) {
  client.answer(kWorkspaceUsers, ScriptedAnswer::none());
  client.answer(kDatasetUsers, ScriptedAnswer::json(R"({"value":[{"datasetUserAccessRight":"Read","displayName":"A"}]})"));
  AccessReport report = resolve_report_access(client, "w-1", "r-1", {.workspace_name = "W", .report_name = "R"});
  const Json undetermined = Json::parse(R"({"enabled":false,"known":false,"detail":"Needs a Fabric admin to confirm"})");
  EXPECT_EQ(report.org_wide.to_dict(), undetermined);
  EXPECT_EQ(report.publish_to_web.to_dict(), undetermined);
  EXPECT_EQ(report.notes, std::vector<std::string>{kLimitedNote});
  EXPECT_EQ(rows(report), std::vector<std::string>{"View | A | User | Model share | Read"});
  EXPECT_EQ(report.report_name, "R");
  EXPECT_EQ(report.workspace_name, "W");
  EXPECT_EQ(client.calls, (std::vector<std::string>{kReportUsers, kWorkspaceUsers, kReport, kDatasetUsers}));
}

TEST_F(LimitedAccessTest, TheDatasetIdDecidesWhichCallsAreMade) {
  struct Case {
    const char* name;
    std::optional<std::string> dataset_id;
    std::function<void(ScriptedAccessClient&)> script;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {"a given id skips the report lookup", "d-1", [](ScriptedAccessClient&) {},
       {kReportUsers, kWorkspaceUsers, kDatasetUsers}},
      {"an empty id skips both", "", [](ScriptedAccessClient&) {}, {kReportUsers, kWorkspaceUsers}},
      {"a report without datasetId gives no model grants", std::nullopt,
       [](ScriptedAccessClient& c) { c.answer(kReport, ScriptedAnswer::json(R"({"id":"r-1"})")); },
       {kReportUsers, kWorkspaceUsers, kReport}},
      {"a refused report lookup gives no model grants", std::nullopt,
       [](ScriptedAccessClient& c) { c.answer(kReport, ScriptedAnswer::refused(403)); },
       {kReportUsers, kWorkspaceUsers, kReport}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAccessClient scripted = client;
    c.script(scripted);
    scripted.answer(kDatasetUsers, ScriptedAnswer::unreachable());
    AccessReport report = resolve_report_access(scripted, "w-1", "r-1", {.dataset_id = c.dataset_id});
    EXPECT_EQ(scripted.calls, c.calls);
    EXPECT_TRUE(report.grants.empty());
    EXPECT_EQ(report.notes.size(), 1u);
  }
}

TEST_F(LimitedAccessTest, ARefusedOrUnreachableWorkspaceUsersCallReachesTheCaller) {
  client.answer(kWorkspaceUsers, ScriptedAnswer::refused(403));
  try {
    resolve_report_access(client, "w-1", "r-1");
    ADD_FAILURE() << "expected UsageAuthError";
  } catch (const UsageAuthError& error) {
    EXPECT_STREQ(error.what(), "Not authorized to GET groups/w-1/users (HTTP 403).");
  }
  client.answer(kWorkspaceUsers, ScriptedAnswer::unreachable());
  EXPECT_THROW(resolve_report_access(client, "w-1", "r-1"), UsageError);
}

TEST(AccessPathsTest, IdsStayOnePathSegment) {
  ScriptedAccessClient client;
  client.answer("admin/reports/r%2F..%3Fx/users", ScriptedAnswer::refused(401));
  client.answer("groups/w-1/reports/r%2F..%3Fx", ScriptedAnswer::json(R"({"datasetId":"../admin#"})"));
  resolve_report_access(client, "w-1", "r/..?x");
  EXPECT_EQ(client.calls, (std::vector<std::string>{"admin/reports/r%2F..%3Fx/users", "groups/w-1/users",
                                                    "groups/w-1/reports/r%2F..%3Fx",
                                                    "groups/w-1/datasets/..%2Fadmin%23/users"}));
}

}  // namespace
