// Compact signed tokens (header.payload.signature) with HMAC. Verification recomputes the signature over the
// first two parts with the shared key, compares in constant time and accepts only algorithms the caller allows,
// so a token can never pick "none" or a weaker scheme for itself.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace jwt {

enum class Algorithm { kHs256, kHs384, kHs512 };

inline constexpr Algorithm kHmacAlgorithms[] = {Algorithm::kHs256, Algorithm::kHs384, Algorithm::kHs512};

// "HS256", "HS384", "HS512".
std::string_view AlgorithmName(Algorithm algorithm);
// The exact, case-sensitive name; anything else (including "none") has no algorithm.
std::optional<Algorithm> ParseAlgorithm(std::string_view name);

// A refused token. The message says why for logs and tests; it never holds the token or the key.
class TokenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The token is malformed, names an algorithm that is not allowed, or its signature does not match.
class InvalidTokenError : public TokenError {
 public:
  using TokenError::TokenError;
};

struct Token {
  Algorithm algorithm;
  nlohmann::json header;
  nlohmann::json claims;  // always an object
};

// Signs claims (a JSON object) with the header {"alg": ..., "typ": "JWT"}. Throws std::invalid_argument for an
// empty key or claims that are not an object.
std::string Sign(Algorithm algorithm, const nlohmann::json& claims, std::string_view key);

// Throws InvalidTokenError unless the token has exactly three parts, strict base64url, a JSON object header whose
// "alg" is one of `allowed`, a signature that matches under `key` (never empty) and a JSON object payload.
Token Verify(std::string_view token, std::string_view key, std::span<const Algorithm> allowed = kHmacAlgorithms);

}  // namespace jwt
