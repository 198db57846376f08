/*
 * Tests two strings for equality by way of their SHA-256 digests.
 */
#include "platform/jwt/secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace jwt {
namespace {

using Digest = std::array<unsigned char, 32>;

Digest Sha256(std::string_view text) {
  Digest digest{};
  unsigned int size = 0;
  // EVP_Digest returns 1 on success. The size is checked as well, so a digest that was not wholly
  // written is never compared.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != digest.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}

}  // namespace

bool SecretEquals(std::string_view presented, std::string_view expected) {
  const Digest left = Sha256(presented);
  const Digest right = Sha256(expected);
  return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace jwt
