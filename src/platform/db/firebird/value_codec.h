// Internal: values in and out of the client's message buffers, by the type that the statement declares.
#pragma once

#include "platform/db/firebird/type_mapping.h"
#include "platform/db/value.h"

namespace Firebird {
class ITransaction;
}

namespace db::firebird {

class Attachment;

// Writes `value` as the parameter's declared type (blobs are created in `transaction`); a value that does not
// convert raises DatabaseError of kind kConversion.
void EncodeParameter(const Value& value, const MessageItem& item, unsigned char* buffer, Attachment& attachment,
                     Firebird::ITransaction* transaction);

// Reads one column of a fetched row (blobs are read whole, in segments).
Value DecodeColumn(const MessageItem& item, const unsigned char* buffer, Attachment& attachment,
                   Firebird::ITransaction* transaction);

}  // namespace db::firebird
