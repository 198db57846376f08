#include "platform/jwt/token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "platform/jwt/base64url.h"

namespace jwt {
namespace {

const EVP_MD* Digest(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::kHs256:
      return EVP_sha256();
    case Algorithm::kHs384:
      return EVP_sha384();
    case Algorithm::kHs512:
      return EVP_sha512();
  }
  throw std::invalid_argument("unknown token algorithm");
}

std::string Mac(Algorithm algorithm, std::string_view key, std::string_view signing_input) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(Digest(algorithm), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac,
           &length) == nullptr) {
    throw std::runtime_error("HMAC computation failed");
  }
  return std::string(reinterpret_cast<const char*>(mac), length);
}

nlohmann::json DecodeObject(std::string_view part, const char* what) {
  const auto bytes = Base64UrlDecode(part);
  if (!bytes) throw InvalidTokenError(std::string("token ") + what + " is not base64url");
  auto value = nlohmann::json::parse(*bytes, nullptr, false);
  if (!value.is_object()) throw InvalidTokenError(std::string("token ") + what + " is not a JSON object");
  return value;
}

}  // namespace

std::string_view AlgorithmName(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::kHs256:
      return "HS256";
    case Algorithm::kHs384:
      return "HS384";
    case Algorithm::kHs512:
      return "HS512";
  }
  return {};
}

std::optional<Algorithm> ParseAlgorithm(std::string_view name) {
  for (const Algorithm algorithm : kHmacAlgorithms) {
    if (AlgorithmName(algorithm) == name) return algorithm;
  }
  return std::nullopt;
}

std::string Sign(Algorithm algorithm, const nlohmann::json& claims, std::string_view key) {
  if (key.empty()) throw std::invalid_argument("token key is empty");
  if (!claims.is_object()) throw std::invalid_argument("token claims must be a JSON object");
  const nlohmann::json header = {{"alg", AlgorithmName(algorithm)}, {"typ", "JWT"}};
  std::string token = Base64UrlEncode(header.dump()) + '.' + Base64UrlEncode(claims.dump());
  const std::string mac = Mac(algorithm, key, token);
  return token + '.' + Base64UrlEncode(mac);
}

Token Verify(std::string_view token, std::string_view key, std::span<const Algorithm> allowed) {
  if (key.empty()) throw InvalidTokenError("no token key to verify with");
  const auto first_dot = token.find('.');
  const auto second_dot = first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos) {
    throw InvalidTokenError("token does not have three parts");
  }
  nlohmann::json header = DecodeObject(token.substr(0, first_dot), "header");
  const auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string()) throw InvalidTokenError("token header names no algorithm");
  const auto algorithm = ParseAlgorithm(alg->get_ref<const std::string&>());
  if (!algorithm || std::find(allowed.begin(), allowed.end(), *algorithm) == allowed.end()) {
    throw InvalidTokenError("token algorithm is not allowed");
  }
  // Critical extensions must be understood to be honoured; this verifier understands none.
  if (header.contains("crit")) throw InvalidTokenError("token header has critical extensions");

  const auto signature = Base64UrlDecode(token.substr(second_dot + 1));
  if (!signature) throw InvalidTokenError("token signature is not base64url");
  const std::string expected = Mac(*algorithm, key, token.substr(0, second_dot));
  if (signature->size() != expected.size() || CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    throw InvalidTokenError("token signature does not match");
  }
  nlohmann::json claims = DecodeObject(token.substr(first_dot + 1, second_dot - first_dot - 1), "payload");
  return Token{*algorithm, std::move(header), std::move(claims)};
}

}  // namespace jwt
