#include "ravok_object_model/core/base/digest.hpp"

#include <openssl/evp.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/shared_library.hpp"

namespace ravok_object_model::core {

namespace {

// OpenSSL is opened on first use, so that runs which hash nothing never map
// it (see shared_library).
struct Crypto {
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::EVP_sha1) sha1 = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
};

const Crypto& crypto() {
  static const Crypto loaded = [] {
    const SharedLibrary& library = libcrypto();
    Crypto c;
    library.bind("EVP_Digest", c.digest);
    library.bind("EVP_sha1", c.sha1);
    library.bind("EVP_sha256", c.sha256);
    return c;
  }();
  return loaded;
}

std::string hex_digest(std::string_view data, const EVP_MD* algorithm, const char* name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto().digest(data.data(), data.size(), digest, &length, algorithm, nullptr) != 1)
    throw RuntimeError(std::string(name) + " digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace

std::string sha1_hex(std::string_view data) { return hex_digest(data, crypto().sha1(), "SHA-1"); }

std::string sha256_hex(std::string_view data) { return hex_digest(data, crypto().sha256(), "SHA-256"); }

}  // namespace ravok_object_model::core
