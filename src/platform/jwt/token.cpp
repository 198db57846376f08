/*
 * Signs and verifies compact tokens with OpenSSL's HMAC. Sign encodes header and claims, runs Mac
 * over the joined text and appends the result; Verify splits the text, picks the algorithm from
 * the header, runs the same Mac over the received bytes and decodes the payload only once the
 * signature matches. Both share one process-wide KeyedMacs, which holds a keyed context for each
 * algorithm behind a mutex and hands out copies, so the hashing itself runs without the lock.
 */
#include "platform/jwt/token.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/jwt/base64url.h"

namespace jwt {
namespace {

// The digest name that OpenSSL looks up, not the token's "alg" name. The throw is reached only by
// a value cast from outside the enum.
const char* DigestName(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::kHs256:
      return "SHA256";
    case Algorithm::kHs384:
      return "SHA384";
    case Algorithm::kHs512:
      return "SHA512";
  }
  throw std::invalid_argument("unknown token algorithm");
}

using MacContext = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;

// Looking HMAC and its digest up by name and keying them cost more than the MAC of a token itself: the keyed
// context of each algorithm is made once (again when the key changes) and every MAC starts from a copy of it.
class KeyedMacs {
 public:
  // The lock is held until the copy exists, because a caller with another key may replace the
  // stored context at any moment. The copy belongs to the caller alone and needs no lock
  // afterwards.
  MacContext Copy(Algorithm algorithm, std::string_view key) {
    std::lock_guard lock(mutex_);
    Keyed& keyed = keyed_[static_cast<size_t>(algorithm)];
    // One key is remembered for each algorithm, so callers that alternate between two keys under
    // the same algorithm rebuild the context every time.
    if (!keyed.context || keyed.key != key) {
      // Make runs before either field changes: if it throws, the earlier context and the key it
      // was made with stay together.
      keyed.context = Make(algorithm, key);
      keyed.key = key;
    }
    MacContext copy(EVP_MAC_CTX_dup(keyed.context.get()), &EVP_MAC_CTX_free);
    if (!copy) throw std::runtime_error("HMAC computation failed");
    return copy;
  }

 private:
  struct Keyed {
    std::string key;
    MacContext context{nullptr, &EVP_MAC_CTX_free};
  };

  static MacContext Make(Algorithm algorithm, std::string_view key) {
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // A failed fetch is carried on as a null context and reported by the check below; EVP_MAC_free
    // accepts null.
    MacContext context(hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr, &EVP_MAC_CTX_free);
    EVP_MAC_free(hmac);  // the context holds its own reference
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(DigestName(algorithm)), 0),
        OSSL_PARAM_construct_end()};
    // An empty key is a key too: a null one would mean "the key set before".
    static const unsigned char kNoByte = 0;
    const auto* bytes = key.empty() ? &kNoByte : reinterpret_cast<const unsigned char*>(key.data());
    if (!context || EVP_MAC_init(context.get(), bytes, key.size(), params) != 1) {
      throw std::runtime_error("HMAC computation failed");
    }
    return context;
  }

  std::mutex mutex_;
  // Indexed by the enum's numeric value, so the enumerators must count up from 0 without gaps and
  // each must be listed in kHmacAlgorithms; otherwise Copy would index past the end.
  std::array<Keyed, std::size(kHmacAlgorithms)> keyed_;
};

// Returns the raw MAC bytes, not text: 32 for HS256, 48 for HS384 and 64 for HS512. The context is
// a private copy because update and final change its state, which would spoil the stored one for
// the next token.
std::string Mac(Algorithm algorithm, std::string_view key, std::string_view signing_input) {
  static KeyedMacs macs;
  const MacContext context = macs.Copy(algorithm, key);
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1 ||
      EVP_MAC_final(context.get(), mac, &length, sizeof mac) != 1) {
    throw std::runtime_error("HMAC computation failed");
  }
  return std::string(reinterpret_cast<const char*>(mac), length);
}

// Decodes the header or the payload; what is the word the error message uses for it. Parsing runs
// with exceptions off, so bad JSON gives a discarded value, which is not an object and ends in the
// same error as valid JSON such as [1].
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
  // The MAC covers the encoded header, the dot and the encoded claims, exactly the text that
  // Verify cuts out in front of the second dot.
  const std::string mac = Mac(algorithm, key, token);
  return token + '.' + Base64UrlEncode(mac);
}

Token Verify(std::string_view token, std::string_view key, std::span<const Algorithm> allowed) {
  if (key.empty()) throw InvalidTokenError("no token key to verify with");
  // For "aa.bb.cc" the dots are at 2 and 5: the header is substr(0, 2), the payload substr(3, 2),
  // the signature substr(6) and the signed text substr(0, 5). A missing first dot is passed on as
  // npos, so one check below covers both missing dots.
  const auto first_dot = token.find('.');
  const auto second_dot = first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos) {
    throw InvalidTokenError("token does not have three parts");
  }
  // The header has to be read before the signature is checked, since it names the algorithm. Until
  // the match below, its content is only the sender's word.
  nlohmann::json header = DecodeObject(token.substr(0, first_dot), "header");
  const auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string()) throw InvalidTokenError("token header names no algorithm");
  const auto algorithm = ParseAlgorithm(alg->get_ref<const std::string&>());
  // An empty allowed list refuses every token.
  if (!algorithm || std::find(allowed.begin(), allowed.end(), *algorithm) == allowed.end()) {
    throw InvalidTokenError("token algorithm is not allowed");
  }
  // Critical extensions must be understood to be honoured; this verifier understands none.
  if (header.contains("crit")) throw InvalidTokenError("token header has critical extensions");

  const auto signature = Base64UrlDecode(token.substr(second_dot + 1));
  if (!signature) throw InvalidTokenError("token signature is not base64url");
  const std::string expected = Mac(*algorithm, key, token.substr(0, second_dot));
  // The sizes must be compared first: CRYPTO_memcmp reads expected.size() bytes from both buffers,
  // and a shorter signature would be read past its end.
  if (signature->size() != expected.size() || CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    throw InvalidTokenError("token signature does not match");
  }
  nlohmann::json claims = DecodeObject(token.substr(first_dot + 1, second_dot - first_dot - 1), "payload");
  return Token{*algorithm, std::move(header), std::move(claims)};
}

}  // namespace jwt
