// The HMAC key shared with the authentication service comes from the deployment: QUORVANE_TOKEN_KEY, or
// QUORVANE_TOKEN_KEY_FILE naming a file that holds it. The key is never logged or shown, not even in errors.
#pragma once

#include <optional>
#include <string>

#include "platform/settings/reader.h"

namespace jwt {

// The key's bytes as the reader reads them (a key file without its last line break); nullopt when neither setting is
// given or the key is empty. Throws std::runtime_error when both are given or the file cannot be read (the message
// names the setting and the path, never the key).
std::optional<std::string> ReadTokenKey(const settings::Reader& reader);

}  // namespace jwt
