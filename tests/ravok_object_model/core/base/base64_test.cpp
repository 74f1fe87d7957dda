#include "ravok_object_model/core/base/base64.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;

TEST(Base64, RoundTrips) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {std::string("\xFF\xFE\x00", 3), "//4A"},
                                                       {"table Ä", "dGFibGUgw4Q="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(core::base64_encode(bytes), text);
    EXPECT_EQ(core::base64_decode_strict(text), bytes);
  }
}

TEST(Base64, StrictDecodingRefuses) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v\n", "Invalid base64 character '\\n' at position 4"},
      {"Zm 9v", "Invalid base64 character ' ' at position 2"},
      {"Zm-v", "Invalid base64 character '-' at position 2"},
      {"Zg=a", "Invalid base64 character '=' at position 2"},
      {"Zg===", "Invalid base64 character '=' at position 2"},
      {"Zm9", "Incorrect base64 padding: 3 characters with 0 '='"},
      {"Zg=", "Incorrect base64 padding: 3 characters with 1 '='"},
      {"Zm9vYg", "Incorrect base64 padding: 6 characters with 0 '='"},
  };
  for (const auto& [text, message] : cases) {
    ravok_test::expect_throw_msg<core::ValueError>([&] { core::base64_decode_strict(text); }, message);
  }
}
