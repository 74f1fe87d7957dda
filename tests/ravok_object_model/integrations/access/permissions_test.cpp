#include "ravok_object_model/integrations/access/permissions.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ravok_object_model::integrations::access;

using Normalizer = std::function<AccessTier(const std::optional<std::string>&)>;

struct Case {
  const char* table;
  std::optional<std::string> value;
  const char* label;
};

Normalizer normalizer(std::string_view table) {
  if (table == "report") return normalize_report_right;
  if (table == "dataset") return normalize_dataset_right;
  return normalize_group_role;
}

TEST(AccessTierTest, LabelsFollowTheOrderOfTheTiers) {
  const std::vector<std::string_view> labels{"None", "View", "Build", "Reshare", "Write", "Owner", "Admin"};
  for (int value = 0; value < 7; ++value) {
    EXPECT_EQ(label(static_cast<AccessTier>(value)), labels[static_cast<std::size_t>(value)]);
  }
  EXPECT_LT(AccessTier::BUILD, AccessTier::RESHARE);
  EXPECT_GT(AccessTier::ADMIN, AccessTier::OWNER);
}

TEST(AccessTierTest, EmptyOrBlankRightsAreNoneInEveryTable) {
  for (const char* table : {"report", "dataset", "group"}) {
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t\n")}) {
      EXPECT_EQ(normalizer(table)(value), AccessTier::NONE) << table << " '" << value.value_or("<absent>") << "'";
    }
  }
}

TEST(AccessTierTest, RightsNormaliseThroughTheTableThenTheSubstringTests) {
  const std::vector<Case> cases{
      // exact keys, after trimming and case folding
      {"report", "  ReadReshare ", "Reshare"},
      {"report", "READCOPY", "View"},
      {"report", "Owner", "Owner"},
      {"dataset", "ReadExplore", "Build"},
      {"dataset", "ReadWriteReshareExplore", "Write"},
      {"group", "Member", "Owner"},
      {"group", "contributor", "Write"},
      {"group", "Viewer", "View"},
      // a word known to one table only
      {"report", "Admin", "None"},
      {"dataset", "Admin", "None"},
      {"group", "Admin", "Admin"},
      {"dataset", "Owner", "None"},
      // substring tests, in their fixed order
      {"dataset", "ReadCopy", "View"},
      {"dataset", "ReshareExplore", "Build"},
      {"report", "ReadWriteReshareExplore", "Write"},
      {"group", "ReadOnlyGuest", "View"},
      {"group", "Guest", "None"},
      {"report", "\xC3\x9Fread", "View"},  // folding "ß" keeps the word that follows
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label(normalizer(c.table)(c.value)), c.label) << c.table << " '" << *c.value << "'";
  }
}

}  // namespace
