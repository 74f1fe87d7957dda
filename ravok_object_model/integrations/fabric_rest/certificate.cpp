#include "ravok_object_model/integrations/fabric_rest/certificate.hpp"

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
#include "ravok_object_model/integrations/fabric_rest/openssl_api.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace fs = std::filesystem;

namespace {

struct BioFree {
  void operator()(BIO* b) const noexcept { openssl().bio_free(b); }
};
struct Pkcs12Free {
  void operator()(PKCS12* p) const noexcept { openssl().pkcs12_free(p); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const noexcept { openssl().evp_pkey_free(k); }
};
struct X509Free {
  void operator()(X509* x) const noexcept { openssl().x509_free(x); }
};
void free_x509(void* x) { openssl().x509_free(static_cast<X509*>(x)); }
struct ChainFree {
  // sk_X509_pop_free is a macro over OPENSSL_sk_pop_free.
  void operator()(STACK_OF(X509) * s) const noexcept {
    openssl().sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(s), free_x509);
  }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const noexcept { openssl().evp_md_ctx_free(c); }
};

std::string openssl_reason(const char* fallback) {
  const OpenSslApi& ssl = openssl();
  unsigned long code = ssl.err_peek_last_error();
  const char* reason = code ? ssl.err_reason_error_string(code) : nullptr;
  ssl.err_clear_error();
  return reason ? reason : fallback;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // BIO_get_mem_data is a macro over BIO_ctrl.
  long size = openssl().bio_ctrl(bio, BIO_CTRL_INFO, 0, &data);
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
  const OpenSslApi& ssl = openssl();
  std::unique_ptr<BIO, BioFree> bio(ssl.bio_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::unique_ptr<X509, X509Free> cert(ssl.pem_read_bio_x509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    throw FabricAuthError("The service principal certificate could not be read: " +
                              openssl_reason("no certificate in the PEM text"),
                          "Point FAB_SPN_CERT_PATH at a readable PEM or PFX certificate");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ssl.x509_digest(cert.get(), ssl.evp_sha1(), digest, &length);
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

  const OpenSslApi& ssl = openssl();
  ssl.err_clear_error();
  std::unique_ptr<BIO, BioFree> bio(ssl.bio_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  std::unique_ptr<PKCS12, Pkcs12Free> p12(ssl.d2i_pkcs12_bio(bio.get(), nullptr));
  EVP_PKEY* raw_key = nullptr;
  X509* raw_cert = nullptr;
  STACK_OF(X509)* raw_chain = nullptr;
  if (!p12 || !ssl.pkcs12_parse(p12.get(), has_password ? password->c_str() : nullptr, &raw_key, &raw_cert, &raw_chain)) {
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
  std::unique_ptr<BIO, BioFree> key_pem(ssl.bio_new(ssl.bio_s_mem()));
  std::unique_ptr<BIO, BioFree> cert_pem(ssl.bio_new(ssl.bio_s_mem()));
  if (!ssl.pem_write_bio_pkcs8_private_key(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !ssl.pem_write_bio_x509(cert_pem.get(), cert.get())) {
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

  const OpenSslApi& ssl = openssl();
  ssl.err_clear_error();
  std::unique_ptr<BIO, BioFree> bio(
      ssl.bio_new_mem_buf(credential.private_key.data(), static_cast<int>(credential.private_key.size())));
  std::string passphrase = credential.passphrase.value_or("");
  std::unique_ptr<EVP_PKEY, KeyFree> key(ssl.pem_read_bio_private_key(
      bio.get(), nullptr, nullptr, credential.passphrase ? const_cast<char*>(passphrase.c_str()) : nullptr));
  if (!key) {
    throw FabricAuthError("The service principal's private key could not be read: " +
                              openssl_reason("no private key in the PEM text"),
                          hint);
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(ssl.evp_md_ctx_new());
  std::size_t size = 0;
  if (!ctx || ssl.evp_digest_sign_init(ctx.get(), nullptr, ssl.evp_sha256(), nullptr, key.get()) != 1 ||
      ssl.evp_digest_sign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    throw FabricAuthError("The service principal's key cannot sign: " + openssl_reason("unsupported key"), hint);
  }
  std::string signature(size, '\0');
  if (ssl.evp_digest_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                          reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) != 1) {
    throw FabricAuthError("The service principal's key cannot sign: " + openssl_reason("signing failed"), hint);
  }
  signature.resize(size);
  return signing_input + "." + base64url_encode(signature);
}

}  // namespace ravok_object_model::integrations::fabric_rest
