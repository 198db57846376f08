/*
 * Converts between Value objects and the raw message buffers that the Firebird client exchanges
 * with statements. EncodeParameter and DecodeColumn both switch on the SQL type declared in a
 * MessageItem and find the null indicator and the data at that item's two offsets. Numbers, dates
 * and text sit in the buffer itself, whereas a blob's content travels through separate client
 * calls on the attachment and transaction, and only its id is in the buffer. Integers, dates and
 * strings that do not fit the declared type raise DatabaseError with kConversion.
 */
#include "platform/db/firebird/value_codec.h"

#include <firebird/Interface.h>

#include <cstring>
#include <limits>
#include <string>

#include "platform/db/firebird/attachment.h"
#include "platform/db/firebird/status.h"

namespace db::firebird {
namespace {

constexpr unsigned kOctets = 1;  // the character set of binary strings
constexpr unsigned kSegmentSize = 32000;

// Copies bytes instead of casting the pointer, since an offset in the buffer need not suit T's
// alignment. Callers spell T out so that the width written is the declared type's and not the
// argument's: -1 as ISC_SHORT takes two bytes, as a plain int it would overwrite four.
template <typename T>
void Store(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

template <typename T>
T Load(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

ISC_DATE EncodeDate(const Date& date) {
  // Checked before the cast below, which would turn a negative year into a huge unsigned one.
  if (date.year < 1 || date.year > 9999) {
    throw DatabaseError(ErrorKind::kConversion, "date " + FormatDate(date) + " is out of range");
  }
  return Util()->encodeDate(static_cast<unsigned>(date.year), date.month, date.day);
}

ISC_TIME EncodeTime(const Time& time) {
  return Util()->encodeTime(time.hour, time.minute, time.second, time.fraction);
}

Date DecodeDate(ISC_DATE value) {
  unsigned year = 0, month = 0, day = 0;
  Util()->decodeDate(value, &year, &month, &day);
  return Date{static_cast<int>(year), month, day};
}

Time DecodeTime(ISC_TIME value) {
  Time time;
  Util()->decodeTime(value, &time.hour, &time.minute, &time.second, &time.fraction);
  return time;
}

// Firebird keeps NUMERIC and DECIMAL as integers with a scale of zero or less, so the sign is
// flipped to get the number of decimal places. With scale -2, the value 12.5 becomes the unscaled
// 1250.
std::int64_t ScaledInteger(const Value& value, int scale) {
  return scale == 0 ? value.AsLargeInt() : value.AsNumeric(-scale).unscaled;
}

// Checks the scaled integer but reports the original value: 400 for a SMALLINT of scale -2 becomes
// 40000, above 32767, and the message speaks of 400.
template <typename T>
T Narrow(std::int64_t value, const Value& original) {
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    throw DatabaseError(ErrorKind::kConversion, "value " + original.AsString() + " is out of range");
  }
  return static_cast<T>(value);
}

// Counts bytes, not characters: "ação" in UTF-8 is 6 bytes and does not fit a capacity of 5. The
// copies in EncodeParameter rely on this check, as does the subtraction that sizes the padding,
// which would wrap around.
void CheckLength(size_t bytes, unsigned capacity) {
  if (bytes > capacity) {
    throw DatabaseError(ErrorKind::kConversion, "string of " + std::to_string(bytes) +
                                                    " bytes does not fit a parameter of " + std::to_string(capacity) +
                                                    " bytes (string right truncation)");
  }
}

// The owner of one blob handle: Close ends it, or else it is only released.
class Blob {
 public:
  explicit Blob(Firebird::IBlob* handle) : handle_(handle) {}
  ~Blob() {
    if (handle_ != nullptr) handle_->release();
  }
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  Firebird::IBlob* operator->() const { return handle_; }
  void Close(Firebird::ThrowStatusWrapper* status) {
    handle_->close(status);  // releases the handle when it succeeds
    // Reached only when close did not throw. After a failure the handle is still held and the
    // destructor releases it; after a success, keeping it would release it twice.
    handle_ = nullptr;
  }

 private:
  Firebird::IBlob* handle_;
};

ISC_QUAD WriteBlob(const std::string& data, Attachment& attachment, Firebird::ITransaction* transaction) {
  ISC_QUAD id{};
  Blob blob(attachment.Handle()->createBlob(attachment.Status(), transaction, &id, 0, nullptr));
  // 65000 bytes go out as segments of 32000, 32000 and 1000. Empty data puts no segment, yet the
  // blob is still created and its id returned.
  for (size_t offset = 0; offset < data.size(); offset += kSegmentSize) {
    const size_t size = std::min<size_t>(kSegmentSize, data.size() - offset);
    blob->putSegment(attachment.Status(), static_cast<unsigned>(size), data.data() + offset);
  }
  blob.Close(attachment.Status());
  return id;
}

std::string ReadBlob(ISC_QUAD id, Attachment& attachment, Firebird::ITransaction* transaction) {
  Blob blob(attachment.Handle()->openBlob(attachment.Status(), transaction, &id, 0, nullptr));
  std::string data;
  char segment[kSegmentSize];
  for (;;) {
    unsigned length = 0;
    const int result = blob->getSegment(attachment.Status(), sizeof segment, segment, &length);
    // RESULT_SEGMENT means that the segment was longer than the buffer and its rest comes with the
    // next call, so these bytes are kept and reading goes on.
    if (result != Firebird::IStatus::RESULT_OK && result != Firebird::IStatus::RESULT_SEGMENT) break;
    data.append(segment, length);
  }
  blob.Close(attachment.Status());
  return data;
}

}  // namespace

void EncodeParameter(const Value& value, const MessageItem& item, unsigned char* buffer, Attachment& attachment,
                     Firebird::ITransaction* transaction) {
  // Written for values that are not null too, or the indicator would keep whatever the buffer held
  // before. For a null the data bytes stay untouched.
  Store<ISC_SHORT>(buffer + item.null_offset, value.IsNull() ? -1 : 0);
  if (value.IsNull()) return;
  unsigned char* at = buffer + item.offset;
  switch (item.type) {
    case SQL_TEXT: {
      const std::string text = value.AsString();
      CheckLength(text.size(), item.length);
      std::memcpy(at, text.data(), text.size());
      // Fills the declared length: "AB" in a 5-byte CHAR is followed by three blanks, or by three
      // zero bytes for binary strings, where a blank would count as data.
      std::memset(at + text.size(), item.char_set == kOctets ? 0 : ' ', item.length - text.size());
      return;
    }
    case SQL_VARYING: {
      const std::string text = value.AsString();
      CheckLength(text.size(), item.length);
      // The length prefix tells where the text ends, so the bytes after it need no padding.
      Store<ISC_USHORT>(at, static_cast<ISC_USHORT>(text.size()));
      std::memcpy(at + sizeof(ISC_USHORT), text.data(), text.size());
      return;
    }
    case SQL_SHORT:
      Store<ISC_SHORT>(at, Narrow<ISC_SHORT>(ScaledInteger(value, item.scale), value));
      return;
    case SQL_LONG:
      Store<ISC_LONG>(at, Narrow<ISC_LONG>(ScaledInteger(value, item.scale), value));
      return;
    case SQL_INT64:
      Store<ISC_INT64>(at, ScaledInteger(value, item.scale));
      return;
    case SQL_FLOAT:
      Store<float>(at, static_cast<float>(value.AsFloat()));
      return;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      Store<double>(at, value.AsFloat());
      return;
    case SQL_BOOLEAN:
      Store<FB_BOOLEAN>(at, value.AsBoolean() ? FB_TRUE : FB_FALSE);
      return;
    case SQL_TYPE_DATE:
      Store<ISC_DATE>(at, EncodeDate(value.AsDate()));
      return;
    case SQL_TYPE_TIME:
      Store<ISC_TIME>(at, EncodeTime(value.AsTime()));
      return;
    case SQL_TIMESTAMP: {
      const Timestamp timestamp = value.AsTimestamp();
      Store<ISC_TIMESTAMP>(at, ISC_TIMESTAMP{EncodeDate(timestamp.date), EncodeTime(timestamp.time)});
      return;
    }
    case SQL_BLOB:
      Store<ISC_QUAD>(at, Guard([&] { return WriteBlob(value.AsString(), attachment, transaction); }));
      return;
    // The type Firebird gives the parameter of "? IS NULL": the indicator written above is all it
    // carries.
    case SQL_NULL:
      return;
    default:
      throw DatabaseError(ErrorKind::kConversion,
                          "parameters of SQL type " + std::to_string(item.type) + " are not supported");
  }
}

Value DecodeColumn(const MessageItem& item, const unsigned char* buffer, Attachment& attachment,
                   Firebird::ITransaction* transaction) {
  if (Load<ISC_SHORT>(buffer + item.null_offset) != 0) return Value::Null();
  const unsigned char* at = buffer + item.offset;
  // At scale 0 `make` builds the integer type of the column's width; any other scale gives a
  // Numeric, whatever the width. An ISC_LONG of 12345 with scale -2 becomes Decimal{12345, 2},
  // which is 123.45.
  const auto scaled = [&](std::int64_t unscaled, auto make) {
    return item.scale == 0 ? make(unscaled) : Value::Numeric(Decimal{unscaled, -item.scale});
  };
  switch (item.type) {
    case SQL_TEXT: {
      std::string text(reinterpret_cast<const char*>(at), item.length);
      // Returned before the trimming, because trailing blanks in binary data belong to the value.
      // For text made only of blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
      // erase below leaves an empty string.
      if (item.char_set == kOctets) return Value::Blob(std::move(text));
      // Fixed-length text comes padded with blanks; the padding is not part of the value.
      text.erase(text.find_last_not_of(' ') + 1);
      return Value::String(std::move(text));
    }
    case SQL_VARYING: {
      std::string text(reinterpret_cast<const char*>(at) + sizeof(ISC_USHORT), Load<ISC_USHORT>(at));
      return item.char_set == kOctets ? Value::Blob(std::move(text)) : Value::String(std::move(text));
    }
    case SQL_SHORT:
      return scaled(Load<ISC_SHORT>(at), [](std::int64_t v) { return Value::SmallInt(static_cast<std::int16_t>(v)); });
    case SQL_LONG:
      return scaled(Load<ISC_LONG>(at), [](std::int64_t v) { return Value::Integer(static_cast<std::int32_t>(v)); });
    case SQL_INT64:
      return scaled(Load<ISC_INT64>(at), [](std::int64_t v) { return Value::LargeInt(v); });
    case SQL_FLOAT:
      return Value::Float(Load<float>(at));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return Value::Float(Load<double>(at));
    case SQL_BOOLEAN:
      return Value::Boolean(Load<FB_BOOLEAN>(at) != FB_FALSE);
    case SQL_TYPE_DATE:
      return Value::FromDate(DecodeDate(Load<ISC_DATE>(at)));
    case SQL_TYPE_TIME:
      return Value::FromTime(DecodeTime(Load<ISC_TIME>(at)));
    case SQL_TIMESTAMP: {
      const auto timestamp = Load<ISC_TIMESTAMP>(at);
      return Value::FromTimestamp(
          Timestamp{DecodeDate(timestamp.timestamp_date), DecodeTime(timestamp.timestamp_time)});
    }
    case SQL_BLOB: {
      std::string data = Guard([&] { return ReadBlob(Load<ISC_QUAD>(at), attachment, transaction); });
      return item.sub_type == isc_blob_text ? Value::Memo(std::move(data)) : Value::Blob(std::move(data));
    }
    default:
      throw DatabaseError(ErrorKind::kConversion,
                          "columns of SQL type " + std::to_string(item.type) + " are not supported");
  }
}

}  // namespace db::firebird
