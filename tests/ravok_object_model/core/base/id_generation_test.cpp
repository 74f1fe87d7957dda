#include "ravok_object_model/core/base/id_generation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "ravok_object_model/core/base/config.hpp"

namespace core = ravok_object_model::core;

namespace {

bool is_lower_hex(const std::string& id) {
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

TEST(IdGeneration, LengthsAlphabetAndFreshness) {
  struct Case {
    const char* name;
    std::function<std::string()> generate;
    std::size_t length;
  } cases[] = {
      {"page", core::generate_page_id, 16},
      {"visual", core::generate_visual_id, 16},
      {"filter", core::generate_filter_id, 20},
      {"bookmark", core::generate_bookmark_id, 20},
      {"generate_id", core::generate_id, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> seen;
    // Enough draws that a byte below 16 (a leading zero digit) turns up.
    bool saw_leading_zero_digit = false;
    for (int i = 0; i < 200; ++i) {
      std::string id = c.generate();
      ASSERT_EQ(id.size(), c.length) << id;
      ASSERT_TRUE(is_lower_hex(id)) << id;
      for (std::size_t k = 0; k < id.size(); k += 2) saw_leading_zero_digit |= id[k] == '0';
      seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_TRUE(saw_leading_zero_digit);
  }
}

TEST(IdGeneration, RandomHexCoversEveryDigit) {
  std::string hex = core::random_hex(512);
  ASSERT_EQ(hex.size(), 1024u);
  for (char d : std::string("0123456789abcdef")) EXPECT_NE(hex.find(d), std::string::npos) << d;
  EXPECT_EQ(core::random_hex(0), "");
}

}  // namespace
