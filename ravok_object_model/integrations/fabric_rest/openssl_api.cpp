#include "ravok_object_model/integrations/fabric_rest/openssl_api.hpp"

#include "ravok_object_model/core/base/shared_library.hpp"

namespace ravok_object_model::integrations::fabric_rest {

const OpenSslApi& openssl() {
  static const OpenSslApi loaded = [] {
    const core::SharedLibrary& library = core::libcrypto();
    OpenSslApi api;
    library.bind("ERR_clear_error", api.err_clear_error);
    library.bind("ERR_peek_last_error", api.err_peek_last_error);
    library.bind("ERR_reason_error_string", api.err_reason_error_string);
    library.bind("BIO_new", api.bio_new);
    library.bind("BIO_s_mem", api.bio_s_mem);
    library.bind("BIO_new_mem_buf", api.bio_new_mem_buf);
    library.bind("BIO_ctrl", api.bio_ctrl);
    library.bind("BIO_free", api.bio_free);
    library.bind("PEM_read_bio_X509", api.pem_read_bio_x509);
    library.bind("PEM_write_bio_X509", api.pem_write_bio_x509);
    library.bind("PEM_read_bio_PrivateKey", api.pem_read_bio_private_key);
    library.bind("PEM_write_bio_PKCS8PrivateKey", api.pem_write_bio_pkcs8_private_key);
    library.bind("d2i_PKCS12_bio", api.d2i_pkcs12_bio);
    library.bind("PKCS12_parse", api.pkcs12_parse);
    library.bind("PKCS12_free", api.pkcs12_free);
    library.bind("X509_digest", api.x509_digest);
    library.bind("X509_free", api.x509_free);
    library.bind("OPENSSL_sk_pop_free", api.sk_pop_free);
    library.bind("EVP_PKEY_free", api.evp_pkey_free);
    library.bind("EVP_sha1", api.evp_sha1);
    library.bind("EVP_sha256", api.evp_sha256);
    library.bind("EVP_MD_CTX_new", api.evp_md_ctx_new);
    library.bind("EVP_MD_CTX_free", api.evp_md_ctx_free);
    library.bind("EVP_DigestSignInit", api.evp_digest_sign_init);
    library.bind("EVP_DigestSign", api.evp_digest_sign);
    library.bind("RAND_bytes", api.rand_bytes);
    library.bind("SHA256", api.sha256);
    return api;
  }();
  return loaded;
}

}  // namespace ravok_object_model::integrations::fabric_rest
