#pragma once
// A service principal's certificate as the credential the OAuth client
// takes, and the signed client assertion made from it. Keys stay in memory.

#include <filesystem>
#include <optional>
#include <string>

namespace ravok_object_model::integrations::fabric_rest {

/// The certificate credential: the private key as PEM text and at least one
/// of a thumbprint and the public certificate.
struct CertificateCredential {
  std::string private_key;
  std::optional<std::string> passphrase;
  std::optional<std::string> thumbprint;
  std::optional<std::string> public_certificate;
};

/// Reads a PEM or PKCS#12 file into the credential; a PKCS#12 key comes back
/// as unencrypted PKCS#8 PEM with only its own certificate. Raises
/// FabricAuthError with a hint when the file cannot be read or opened or
/// lacks a key or a certificate.
CertificateCredential _certificate_credential(const std::filesystem::path& cert_file,
                                              const std::optional<std::string>& password,
                                              const std::optional<std::string>& thumbprint);

/// A JWT (RS256) proving the credential to `audience` (the token endpoint),
/// issued by and about `client_id`, valid ten minutes from `now` (seconds
/// since the epoch). Its "x5t" is the base64url SHA-1 thumbprint: the given
/// hex thumbprint, else that of the public certificate. Raises
/// FabricAuthError when the key cannot be read or used.
std::string signed_client_assertion(const CertificateCredential& credential, const std::string& client_id,
                                    const std::string& audience, double now);

/// Unpadded base64url of the bytes.
std::string base64url_encode(std::string_view bytes);
/// Decodes base64url with or without padding; nullopt when malformed.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace ravok_object_model::integrations::fabric_rest
