#include "ravok_object_model/core/base/digest.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ravok_object_model::core;

TEST(DigestTest, PublishedTestVectors) {
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha1_hex(std::string("a\0b", 3)), sha1_hex(std::string("a\0b", 3)));
  EXPECT_NE(sha1_hex(std::string("a\0b", 3)), sha1_hex("a"));  // embedded NUL bytes are hashed
}

}  // namespace
