// Static secrets presented by clients (the metrics scraper's bearer secret) compared without a timing side channel.
#pragma once

#include <string_view>

namespace jwt {

// Whether `presented` equals `expected`. Both are reduced to SHA-256 digests first and the digests compared with
// CRYPTO_memcmp, so the time taken shows neither where they differ nor whether their lengths do; hashing the
// presented value shows at most its own length.
bool SecretEquals(std::string_view presented, std::string_view expected);

}  // namespace jwt
