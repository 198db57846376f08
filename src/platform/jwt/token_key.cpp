/*
 * Fetches the token key from the settings and reports an empty one as absent.
 */
#include "platform/jwt/token_key.h"

namespace jwt {

std::optional<std::string> ReadTokenKey(const settings::Reader& reader) {
  std::optional<std::string> key = reader.Text("QUORVANE_TOKEN_KEY");
  if (key && key->empty()) return std::nullopt;
  return key;
}

}  // namespace jwt
