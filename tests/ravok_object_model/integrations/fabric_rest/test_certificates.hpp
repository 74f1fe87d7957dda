#pragma once
// Throw-away RSA keys and self-signed certificates for the sign-in tests:
// PEM texts, PKCS#12 files, and a check of an RS256 signature.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ravok_test {

struct TestIdentity {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
};

inline std::string bio_string(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

inline TestIdentity make_identity(const std::string& common_name) {
  TestIdentity out;
  out.key.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
  out.cert.reset(X509_new(), X509_free);
  X509* cert = out.cert.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, out.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert, name);
  if (!X509_sign(cert, out.key.get(), EVP_sha256())) throw std::runtime_error("could not sign test certificate");
  return out;
}

inline std::string key_pem(const TestIdentity& id, const std::string& passphrase = "") {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (passphrase.empty()) {
    PEM_write_bio_PKCS8PrivateKey(bio.get(), id.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  } else {
    PEM_write_bio_PKCS8PrivateKey(bio.get(), id.key.get(), EVP_aes_256_cbc(), passphrase.data(),
                                  static_cast<int>(passphrase.size()), nullptr, nullptr);
  }
  return bio_string(bio.get());
}

inline std::string cert_pem(const TestIdentity& id) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), id.cert.get());
  return bio_string(bio.get());
}

/// A PKCS#12 file's bytes; `with_key` false leaves the key out, `extra`
/// certificates go into its chain.
inline std::string make_pkcs12(const TestIdentity& id, const std::string& password, bool with_key = true,
                               const std::vector<TestIdentity>& extra = {}) {
  STACK_OF(X509)* chain = sk_X509_new_null();
  for (const TestIdentity& other : extra) sk_X509_push(chain, other.cert.get());
  PKCS12* p12 = PKCS12_create(password.empty() ? nullptr : password.c_str(), "test", with_key ? id.key.get() : nullptr,
                              id.cert.get(), chain, 0, 0, 0, 0, 0);
  sk_X509_free(chain);
  if (!p12) throw std::runtime_error("could not build test PKCS#12");
  unsigned char* der = nullptr;
  int length = i2d_PKCS12(p12, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  PKCS12_free(p12);
  return out;
}

/// Whether `signature` is an RS256 signature of `data` by the certificate's
/// key.
inline bool verify_rs256(const std::string& certificate_pem, const std::string& data, const std::string& signature) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  if (!cert) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(cert.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace ravok_test
