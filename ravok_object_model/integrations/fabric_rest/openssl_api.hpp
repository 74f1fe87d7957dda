#pragma once
// The OpenSSL functions of the sign-in code, bound from libcrypto on first
// use (see core/base/shared_library): a run that never signs in never maps
// OpenSSL. Call them through `openssl()`, never by name: libcrypto is not
// linked.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

namespace ravok_object_model::integrations::fabric_rest {

struct OpenSslApi {
  decltype(&::ERR_clear_error) err_clear_error = nullptr;
  decltype(&::ERR_peek_last_error) err_peek_last_error = nullptr;
  decltype(&::ERR_reason_error_string) err_reason_error_string = nullptr;
  decltype(&::BIO_new) bio_new = nullptr;
  decltype(&::BIO_s_mem) bio_s_mem = nullptr;
  decltype(&::BIO_new_mem_buf) bio_new_mem_buf = nullptr;
  decltype(&::BIO_ctrl) bio_ctrl = nullptr;
  decltype(&::BIO_free) bio_free = nullptr;
  decltype(&::PEM_read_bio_X509) pem_read_bio_x509 = nullptr;
  decltype(&::PEM_write_bio_X509) pem_write_bio_x509 = nullptr;
  decltype(&::PEM_read_bio_PrivateKey) pem_read_bio_private_key = nullptr;
  decltype(&::PEM_write_bio_PKCS8PrivateKey) pem_write_bio_pkcs8_private_key = nullptr;
  decltype(&::d2i_PKCS12_bio) d2i_pkcs12_bio = nullptr;
  decltype(&::PKCS12_parse) pkcs12_parse = nullptr;
  decltype(&::PKCS12_free) pkcs12_free = nullptr;
  decltype(&::X509_digest) x509_digest = nullptr;
  decltype(&::X509_free) x509_free = nullptr;
  decltype(&::OPENSSL_sk_pop_free) sk_pop_free = nullptr;
  decltype(&::EVP_PKEY_free) evp_pkey_free = nullptr;
  decltype(&::EVP_sha1) evp_sha1 = nullptr;
  decltype(&::EVP_sha256) evp_sha256 = nullptr;
  decltype(&::EVP_MD_CTX_new) evp_md_ctx_new = nullptr;
  decltype(&::EVP_MD_CTX_free) evp_md_ctx_free = nullptr;
  decltype(&::EVP_DigestSignInit) evp_digest_sign_init = nullptr;
  decltype(&::EVP_DigestSign) evp_digest_sign = nullptr;
  decltype(&::RAND_bytes) rand_bytes = nullptr;
  decltype(&::SHA256) sha256 = nullptr;
};

/// Raises core::RuntimeError "libcrypto could not be loaded: ..." when
/// OpenSSL is missing.
const OpenSslApi& openssl();

}  // namespace ravok_object_model::integrations::fabric_rest
