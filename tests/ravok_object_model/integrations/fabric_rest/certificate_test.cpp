#include "ravok_object_model/integrations/fabric_rest/certificate.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "ravok_object_model/integrations/fabric_rest/sign_in_support.hpp"
#include "ravok_object_model/integrations/fabric_rest/test_certificates.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::fabric_rest;
using ravok_object_model::core::parse_json;

class CertificateTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    identity_ = new ravok_test::TestIdentity(ravok_test::make_identity("ravok-test"));
    other_ = new ravok_test::TestIdentity(ravok_test::make_identity("ravok-chain"));
  }
  static void TearDownTestSuite() {
    delete identity_;
    delete other_;
  }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    ravok_test::write_file(dir_ / name, bytes);
    return dir_ / name;
  }

  static ravok_test::TestIdentity* identity_;
  static ravok_test::TestIdentity* other_;
  ravok_test::TempDir dir_;
};

ravok_test::TestIdentity* CertificateTest::identity_ = nullptr;
ravok_test::TestIdentity* CertificateTest::other_ = nullptr;

TEST_F(CertificateTest, PemFileKeepsItsTextAndNamesThumbprintOrCertificate) {
  // Text before the first PEM block still marks the file as PEM.
  const std::string pem = "Bag Attributes: none\n" + ravok_test::key_pem(*identity_) + ravok_test::cert_pem(*identity_);
  auto path = write("spn.pem", pem);

  CertificateCredential plain = _certificate_credential(path, std::nullopt, std::nullopt);
  EXPECT_EQ(plain.private_key, pem);
  EXPECT_EQ(plain.public_certificate, pem);
  EXPECT_EQ(plain.thumbprint, std::nullopt);
  EXPECT_EQ(plain.passphrase, std::nullopt);

  CertificateCredential with_thumb = _certificate_credential(path, std::string(""), std::string("AB12"));
  EXPECT_EQ(with_thumb.thumbprint, "AB12");
  EXPECT_EQ(with_thumb.public_certificate, std::nullopt);
  EXPECT_EQ(with_thumb.passphrase, std::nullopt);

  EXPECT_EQ(_certificate_credential(path, std::string("pw"), std::nullopt).passphrase, "pw");
}

TEST_F(CertificateTest, Pkcs12BecomesUnencryptedKeyAndItsOwnCertificate) {
  auto path = write("spn.pfx", ravok_test::make_pkcs12(*identity_, "s3cret", true, {*other_}));
  CertificateCredential credential = _certificate_credential(path, std::string("s3cret"), std::string("AB"));
  EXPECT_NE(credential.private_key.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(credential.public_certificate, ravok_test::cert_pem(*identity_));
  EXPECT_EQ(credential.thumbprint, "AB");
  EXPECT_EQ(credential.passphrase, std::nullopt);

  auto open = write("open.pfx", ravok_test::make_pkcs12(*identity_, ""));
  EXPECT_EQ(_certificate_credential(open, std::string(""), std::nullopt).public_certificate,
            ravok_test::cert_pem(*identity_));
}

TEST_F(CertificateTest, UnusableFilesRaiseWithTheirHints) {
  auto pfx = write("spn.pfx", ravok_test::make_pkcs12(*identity_, "s3cret"));
  try {
    _certificate_credential(pfx, std::string("wrong"), std::nullopt);
    ADD_FAILURE() << "expected FabricAuthError";
  } catch (const FabricAuthError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Could not read the PKCS12 certificate '" + pfx.string() + "': "))
        << error.what();
    EXPECT_EQ(error.hint(), "Check FAB_SPN_CERT_PASSWORD, or convert the file to PEM");
  }
  auto certs_only = write("certs.pfx", ravok_test::make_pkcs12(*identity_, "pw", false));
  ravok_test::expect_auth_error([&] { _certificate_credential(certs_only, std::string("pw"), std::nullopt); },
                    "'" + certs_only.string() + "' does not contain both a private key and a certificate.",
                    "Export the .pfx with its private key included");
  auto missing = dir_ / "missing.pem";
  ravok_test::expect_auth_error([&] { _certificate_credential(missing, std::nullopt, std::nullopt); },
                    "Could not read FAB_SPN_CERT_PATH '" + missing.string() + "': No such file or directory",
                    "Point FAB_SPN_CERT_PATH at a readable PEM or PFX certificate");
}

TEST_F(CertificateTest, AssertionIsSignedByTheKeyAndNamesTheClient) {
  auto path = write("spn.pem", ravok_test::key_pem(*identity_, "pw") + ravok_test::cert_pem(*identity_));
  CertificateCredential credential = _certificate_credential(path, std::string("pw"), std::nullopt);
  std::string jwt = signed_client_assertion(credential, "client-1", "https://idp.test/tenant/oauth2/v2.0/token", 1000);
  std::size_t first = jwt.find('.');
  std::size_t second = jwt.rfind('.');
  ASSERT_NE(first, second);
  auto header = parse_json(*base64url_decode(jwt.substr(0, first)));
  auto claims = parse_json(*base64url_decode(jwt.substr(first + 1, second - first - 1)));
  EXPECT_EQ(header["alg"], "RS256");
  EXPECT_EQ(base64url_decode(header["x5t"].get<std::string>())->size(), 20u);
  EXPECT_EQ(claims["iss"], "client-1");
  EXPECT_EQ(claims["sub"], "client-1");
  EXPECT_EQ(claims["aud"], "https://idp.test/tenant/oauth2/v2.0/token");
  EXPECT_EQ(claims["exp"], 1600);
  EXPECT_TRUE(ravok_test::verify_rs256(ravok_test::cert_pem(*identity_), jwt.substr(0, second),
                                       *base64url_decode(jwt.substr(second + 1))));

  credential.passphrase = "not-the-passphrase";
  EXPECT_THROW(signed_client_assertion(credential, "client-1", "aud", 0), FabricAuthError);
}

TEST(Base64Url, RoundTripsWithoutPadding) {
  for (std::string bytes : {std::string(""), std::string("\xfb\xff"), std::string("abcd\xfe")}) {
    std::string text = base64url_encode(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64url_decode(text), bytes);
  }
  EXPECT_EQ(base64url_decode("a"), std::nullopt);
  EXPECT_EQ(base64url_decode("a*bc"), std::nullopt);
}

}  // namespace
