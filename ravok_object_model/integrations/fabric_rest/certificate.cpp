#include "ravok_object_model/integrations/fabric_rest/certificate.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace fs = std::filesystem;

namespace {

struct BioFree {
  void operator()(BIO* b) const noexcept { BIO_free(b); }
};
struct Pkcs12Free {
  void operator()(PKCS12* p) const noexcept { PKCS12_free(p); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const noexcept { X509_free(x); }
};
struct ChainFree {
  void operator()(STACK_OF(X509) * s) const noexcept { sk_X509_pop_free(s, X509_free); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};

std::string openssl_reason(const char* fallback) {
  unsigned long code = ERR_peek_last_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason ? reason : fallback;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size > 0 ? size : 0));
}

std::string hex_to_bytes(std::string_view hex) {
  std::string out;
  std::string clean;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) clean.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < clean.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(clean.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string certificate_sha1(const std::string& pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    throw FabricAuthError("The service principal certificate could not be read: " +
                              openssl_reason("no certificate in the PEM text"),
                          "Point FAB_SPN_CERT_PATH at a readable PEM or PFX certificate");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert.get(), EVP_sha1(), digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string text = core::base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::string standard(text);
  while (!standard.empty() && standard.back() == '=') standard.pop_back();
  for (char& c : standard) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  if (standard.size() % 4 == 1) return std::nullopt;
  while (standard.size() % 4 != 0) standard.push_back('=');
  try {
    return core::base64_decode_strict(standard);
  } catch (const core::ValueError&) {
    return std::nullopt;
  }
}

CertificateCredential _certificate_credential(const fs::path& cert_file, const std::optional<std::string>& password,
                                              const std::optional<std::string>& thumbprint) {
  const std::string path_text = cert_file.string();
  std::string bytes;
  {
    std::ifstream in(cert_file, std::ios::binary);
    std::ostringstream buffer;
    if (in) buffer << in.rdbuf();
    if (!in || in.bad()) {
      std::string reason = errno ? std::strerror(errno) : "the file could not be read";
      throw FabricAuthError("Could not read FAB_SPN_CERT_PATH '" + path_text + "': " + reason,
                            "Point FAB_SPN_CERT_PATH at a readable PEM or PFX certificate");
    }
    bytes = buffer.str();
  }
  const bool has_password = password && !password->empty();
  const bool has_thumbprint = thumbprint && !thumbprint->empty();
  CertificateCredential out;
  if (bytes.find("-----BEGIN") != std::string::npos) {
    if (!core::utf8_valid(bytes)) {
      throw FabricAuthError("Could not read FAB_SPN_CERT_PATH '" + path_text + "': the PEM file is not UTF-8 text",
                            "Point FAB_SPN_CERT_PATH at a readable PEM or PFX certificate");
    }
    out.private_key = bytes;
    if (has_password) out.passphrase = *password;
    if (has_thumbprint) out.thumbprint = *thumbprint;
    else out.public_certificate = bytes;
    return out;
  }

  ERR_clear_error();
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12_bio(bio.get(), nullptr));
  EVP_PKEY* raw_key = nullptr;
  X509* raw_cert = nullptr;
  STACK_OF(X509)* raw_chain = nullptr;
  if (!p12 || !PKCS12_parse(p12.get(), has_password ? password->c_str() : nullptr, &raw_key, &raw_cert, &raw_chain)) {
    throw FabricAuthError("Could not read the PKCS12 certificate '" + path_text + "': " +
                              openssl_reason("invalid password or damaged file"),
                          "Check FAB_SPN_CERT_PASSWORD, or convert the file to PEM");
  }
  std::unique_ptr<EVP_PKEY, KeyFree> key(raw_key);
  std::unique_ptr<X509, X509Free> cert(raw_cert);
  std::unique_ptr<STACK_OF(X509), ChainFree> chain(raw_chain);
  if (!key || !cert) {
    throw FabricAuthError("'" + path_text + "' does not contain both a private key and a certificate.",
                          "Export the .pfx with its private key included");
  }
  std::unique_ptr<BIO, BioFree> key_pem(BIO_new(BIO_s_mem()));
  std::unique_ptr<BIO, BioFree> cert_pem(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_PKCS8PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(cert_pem.get(), cert.get())) {
    throw FabricAuthError("Could not read the PKCS12 certificate '" + path_text + "': " +
                              openssl_reason("the key could not be converted"),
                          "Check FAB_SPN_CERT_PASSWORD, or convert the file to PEM");
  }
  out.private_key = bio_text(key_pem.get());
  out.public_certificate = bio_text(cert_pem.get());
  if (has_thumbprint) out.thumbprint = *thumbprint;
  return out;
}

std::string signed_client_assertion(const CertificateCredential& credential, const std::string& client_id,
                                    const std::string& audience, double now) {
  const char* hint = "Point FAB_SPN_CERT_PATH at a readable PEM or PFX certificate";
  std::string thumb = credential.thumbprint ? hex_to_bytes(*credential.thumbprint)
                                            : certificate_sha1(credential.public_certificate.value_or(""));
  Json header = Json::object();
  header["alg"] = "RS256";
  header["typ"] = "JWT";
  header["x5t"] = base64url_encode(thumb);
  const auto issued = static_cast<long long>(std::floor(now));
  Json claims = Json::object();
  claims["aud"] = audience;
  claims["iss"] = client_id;
  claims["sub"] = client_id;
  claims["jti"] = core::random_hex(16);
  claims["nbf"] = issued;
  claims["iat"] = issued;
  claims["exp"] = issued + 600;
  const core::DumpOptions compact{.indent = std::nullopt, .item_separator = ",", .key_separator = ":"};
  std::string signing_input = base64url_encode(core::dumps_json(header, compact)) + "." +
                              base64url_encode(core::dumps_json(claims, compact));

  ERR_clear_error();
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(credential.private_key.data(), static_cast<int>(credential.private_key.size())));
  std::string passphrase = credential.passphrase.value_or("");
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(
      bio.get(), nullptr, nullptr, credential.passphrase ? const_cast<char*>(passphrase.c_str()) : nullptr));
  if (!key) {
    throw FabricAuthError("The service principal's private key could not be read: " +
                              openssl_reason("no private key in the PEM text"),
                          hint);
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t size = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    throw FabricAuthError("The service principal's key cannot sign: " + openssl_reason("unsupported key"), hint);
  }
  std::string signature(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) != 1) {
    throw FabricAuthError("The service principal's key cannot sign: " + openssl_reason("signing failed"), hint);
  }
  signature.resize(size);
  return signing_input + "." + base64url_encode(signature);
}

}  // namespace ravok_object_model::integrations::fabric_rest
