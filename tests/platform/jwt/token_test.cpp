/*
 * Signs tokens with Sign and reads them back with Verify, for the three HMAC algorithms, then
 * checks Verify against a published example and against a table of tokens it must refuse. The
 * table's tokens come from cutting or altering a good token, or from a small signer of the test's
 * own that can sign headers and payloads Sign would not produce. Each refusal is matched by its
 * exact message, so a token refused by the wrong check fails the test.
 */
#include "platform/jwt/token.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/jwt/base64url.h"

namespace jwt {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde";  // 63 characters

nlohmann::json Claims() {
  return {{"sub", "maria"}, {"iat", 1700000000}, {"exp", 1700003600}};
}

// Encodes one part of a token without signing it. The dump lists an object's members in key order,
// so equal JSON gives equal text.
std::string Part(const nlohmann::json& value) {
  return Base64UrlEncode(value.dump());
}

class TokenRoundTrip : public testing::TestWithParam<Algorithm> {};

TEST_P(TokenRoundTrip, VerifiesWhatItSigned) {
  const std::string token = Sign(GetParam(), Claims(), kKey);
  const Token verified = Verify(token, kKey);
  EXPECT_EQ(verified.algorithm, GetParam());
  // Compared as JSON values, so the order of the header's members plays no part.
  EXPECT_EQ(verified.header, (nlohmann::json{{"alg", AlgorithmName(GetParam())}, {"typ", "JWT"}}));
  EXPECT_EQ(verified.claims, Claims());
}

TEST_P(TokenRoundTrip, RefusesAnAlgorithmOutsideTheAllowList) {
  const std::string token = Sign(GetParam(), Claims(), kKey);
  std::vector<Algorithm> others;
  for (const Algorithm a : kHmacAlgorithms) {
    if (a != GetParam()) others.push_back(a);
  }
  // The key and the signature are right here, so the allow-list, which holds the two other
  // algorithms, is the one thing that can refuse the token.
  EXPECT_THROW(Verify(token, kKey, others), InvalidTokenError);
}

// Keys that follow each other, as tests and a renewed key make them: each token is checked with the key it is
// verified with, never one used before.
TEST_P(TokenRoundTrip, EachKeyIsUsedAsGivenWhenKeysAlternate) {
  // One character longer than kKey and equal up to there, so a comparison of keys that stopped at
  // the shorter length would take the two for the same.
  const std::string other = kKey + "f";
  const std::string token = Sign(GetParam(), Claims(), kKey);
  const std::string other_token = Sign(GetParam(), Claims(), other);
  EXPECT_NE(token, other_token);
  // The order matters: a key is refused right after another was used for signing, then the right
  // key is used, then the wrong one again. A key state kept from the call before would break one
  // of these four.
  EXPECT_THROW(Verify(token, other), InvalidTokenError);
  EXPECT_EQ(Verify(token, kKey).claims, Claims());
  EXPECT_THROW(Verify(other_token, kKey), InvalidTokenError);
  EXPECT_EQ(Verify(other_token, other).claims, Claims());
}

INSTANTIATE_TEST_SUITE_P(EachAlgorithm, TokenRoundTrip,
                         testing::Values(Algorithm::kHs256, Algorithm::kHs384, Algorithm::kHs512),
                         [](const auto& info) { return std::string(AlgorithmName(info.param)); });

TEST(Token, MatchesAKnownSignature) {
  // The HS256 example of RFC 7515, appendix A.1, with its key and exact header and payload bytes.
  const std::string key =
      *Base64UrlDecode("AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow");
  const std::string token =
      "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9"
      ".eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ"
      ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const Token verified = Verify(token, key);
  EXPECT_EQ(verified.algorithm, Algorithm::kHs256);
  EXPECT_EQ(verified.claims["iss"], "joe");
  // This moment lies in 2011 and the token is still accepted: Verify checks the signature and the
  // form, not whether the token has expired.
  EXPECT_EQ(verified.claims["exp"], 1300819380);
}

TEST(Token, AlgorithmNamesAreExact) {
  EXPECT_EQ(ParseAlgorithm("HS384"), Algorithm::kHs384);
  EXPECT_EQ(ParseAlgorithm("hs384"), std::nullopt);
  EXPECT_EQ(ParseAlgorithm("none"), std::nullopt);
  EXPECT_EQ(ParseAlgorithm("RS256"), std::nullopt);
}

TEST(Token, SignRefusesAnEmptyKeyAndClaimsThatAreNoObject) {
  EXPECT_THROW(Sign(Algorithm::kHs256, Claims(), ""), std::invalid_argument);
  EXPECT_THROW(Sign(Algorithm::kHs256, nlohmann::json::array(), kKey), std::invalid_argument);
}

// One row of the table: a token, the key to verify it with and the exact message expected. The key
// comes last so that rows which use the usual one can leave it out.
struct Refusal {
  std::string name;
  std::string token;
  std::string reason;
  std::string key = kKey;
};

const std::string kBadSignature = "token signature does not match";
const std::string kBadAlgorithm = "token algorithm is not allowed";
const std::string kNoAlgorithm = "token header names no algorithm";
const std::string kNotThreeParts = "token does not have three parts";
const std::string kHeaderNotBase64 = "token header is not base64url";
const std::string kHeaderNotObject = "token header is not a JSON object";
const std::string kPayloadNotObject = "token payload is not a JSON object";

std::string HeaderOf(const std::string& t) {
  return t.substr(0, t.find('.'));
}
std::string SignatureOf(const std::string& t) {
  return t.substr(t.rfind('.') + 1);
}

// Signs any header and payload text honestly with HS256, so a refusal can only come from what they say.
std::string HonestlySigned(const std::string& header, const std::string& payload) {
  const std::string input = Base64UrlEncode(header) + '.' + Base64UrlEncode(payload);
  // Large enough for the digest of any EVP hash; HMAC sets the length to the bytes it really
  // wrote, 32 for SHA-256, and those alone are encoded.
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()), reinterpret_cast<const unsigned char*>(input.data()),
       input.size(), mac, &length);
  return input + '.' + Base64UrlEncode(std::string(reinterpret_cast<const char*>(mac), length));
}

std::string WithHeader(const nlohmann::json& header) {
  return HonestlySigned(header.dump(), Claims().dump());
}
std::string WithPayload(const std::string& payload) {
  return HonestlySigned(R"({"alg":"HS256"})", payload);
}

std::vector<Refusal> Refusals() {
  const std::string good = Sign(Algorithm::kHs256, Claims(), kKey);
  // The header and signature of the good token around another subject: the signature covers header
  // and payload, so it no longer fits.
  const std::string tampered_payload = HeaderOf(good) + '.' +
                                       Part({{"sub", "root"}, {"iat", 1700000000}, {"exp", 1700003600}}) + '.' +
                                       SignatureOf(good);
  std::string flipped = good;
  // Puts 'A' in the last place, or 'B' if an 'A' stands there, so that the text differs from the
  // signed one while its length stays the same.
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  const std::string none_body = Part(Claims());
  // The messages also fix the order of the checks. An unsigned token with "none" is refused for
  // its algorithm, not for its empty signature. "not.a.token" has three parts and letters of the
  // right alphabet, yet its header fails: three characters carry 18 bits for two bytes, and 't' is
  // 45, 101101, so the two spare bits are 01 instead of zero.
  return {
      {"WrongKey", good, kBadSignature, kKey + "f"},
      {"EmptyKey", good, "no token key to verify with", ""},
      {"TamperedPayload", tampered_payload, kBadSignature},
      {"FlippedSignature", flipped, kBadSignature},
      {"NoSignature", good.substr(0, good.rfind('.') + 1), kBadSignature},
      {"AlgNone", Part({{"alg", "none"}, {"typ", "JWT"}}) + '.' + none_body + '.', kBadAlgorithm},
      {"AlgNoneWithSignature", Part({{"alg", "none"}}) + '.' + none_body + '.' + SignatureOf(good), kBadAlgorithm},
      {"AlgNONE", Part({{"alg", "NONE"}}) + '.' + none_body + '.', kBadAlgorithm},
      {"AlgLowerCase", WithHeader({{"alg", "hs256"}}), kBadAlgorithm},
      {"AlgUnknown", WithHeader({{"alg", "RS256"}}), kBadAlgorithm},
      {"AlgMissing", WithHeader({{"typ", "JWT"}}), kNoAlgorithm},
      {"AlgNotText", WithHeader({{"alg", 256}}), kNoAlgorithm},
      {"CriticalExtension", WithHeader({{"alg", "HS256"}, {"crit", {"exp"}}}), "token header has critical extensions"},
      {"TwoParts", good.substr(0, good.rfind('.')), kNotThreeParts},
      {"FourParts", good + ".x", kNotThreeParts},
      {"NotAToken", "not.a.token", kHeaderNotBase64},
      {"Empty", "", kNotThreeParts},
      {"PaddedHeader", HeaderOf(good) + "==" + good.substr(good.find('.')), kHeaderNotBase64},
      {"StandardAlphabetSignature", good.substr(0, good.rfind('.') + 1) + "+/+/", "token signature is not base64url"},
      {"HeaderNotJson", Base64UrlEncode("{alg") + good.substr(good.find('.')), kHeaderNotObject},
      {"HeaderArray", Part(nlohmann::json::array({"HS256"})) + good.substr(good.find('.')), kHeaderNotObject},
      {"PayloadNotJson", WithPayload("{\"sub\":"), kPayloadNotObject},
      {"PayloadArray", WithPayload("[1,2]"), kPayloadNotObject},
      {"PayloadNumber", WithPayload("1700000000"), kPayloadNotObject},
  };
}

TEST(Token, AcceptsAnyHeaderOrderAndMembersWhenTheAlgorithmIsAllowed) {
  // The control for the table below: the test's own signer yields tokens that verify.
  const Token verified = Verify(WithHeader({{"kid", "1"}, {"alg", "HS256"}}), kKey);
  EXPECT_EQ(verified.header["kid"], "1");
  EXPECT_EQ(verified.claims, Claims());
}

class TokenRefused : public testing::TestWithParam<Refusal> {};

TEST_P(TokenRefused, ThrowsInvalidTokenForTheRightReason) {
  try {
    Verify(GetParam().token, GetParam().key);
    FAIL() << "accepted";
  } catch (const InvalidTokenError& e) {
    // The message is compared as text with the whole reason, since one side is a std::string.
    EXPECT_EQ(e.what(), GetParam().reason);
  }
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, TokenRefused, testing::ValuesIn(Refusals()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace jwt
