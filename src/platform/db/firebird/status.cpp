#include "platform/db/firebird/status.h"

#include <firebird/Interface.h>

#include <string>
#include <vector>

namespace db::firebird {
namespace {

bool IsAnyOf(std::int64_t code, std::initializer_list<ISC_STATUS> codes) {
  for (const ISC_STATUS candidate : codes) {
    if (code == candidate) return true;
  }
  return false;
}

ErrorKind Classify(const std::vector<std::int64_t>& codes, const std::vector<std::string>& arguments) {
  for (const std::int64_t code : codes) {
    if (code == isc_foreign_key) return ErrorKind::kForeignKeyViolation;
    if (IsAnyOf(code, {isc_unique_key_violation, isc_no_dup})) return ErrorKind::kUniqueViolation;
    // The engine reports NOT NULL through the generic validation error, with this marker as the value; any other
    // value broke a domain's condition.
    if (code == isc_not_valid) {
      for (const std::string& argument : arguments) {
        if (argument == "*** null ***") return ErrorKind::kNotNullViolation;
      }
      return ErrorKind::kConstraintViolation;
    }
    if (code == isc_check_constraint) return ErrorKind::kConstraintViolation;
    if (IsAnyOf(code, {isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection, isc_conn_lost,
                       isc_shutdown, isc_att_shutdown, isc_bad_db_handle})) {
      return ErrorKind::kConnectionLost;
    }
    if (IsAnyOf(code, {isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout})) {
      return ErrorKind::kLockConflict;
    }
    // Two transactions deleting the same row at once: Firebird 3 may report the loser with this bare text instead
    // of an update conflict. The statement is undone as for a conflict.
    if (code == isc_random) {
      for (const std::string& argument : arguments) {
        if (argument.find("cannot update erased record") != std::string::npos) return ErrorKind::kLockConflict;
      }
    }
  }
  return ErrorKind::kOther;
}

}  // namespace

Firebird::IMaster* Master() {
  static Firebird::IMaster* const master = Firebird::fb_get_master_interface();
  return master;
}

Firebird::IUtil* Util() {
  static Firebird::IUtil* const util = Master()->getUtilInterface();
  return util;
}

Status::Status() : wrapper_(new Firebird::ThrowStatusWrapper(Master()->getStatus())) {}

Status::~Status() {
  wrapper_->dispose();
  delete wrapper_;
}

void RethrowTranslated() {
  try {
    throw;
  } catch (const Firebird::FbException& error) {
    throw ToDatabaseError(error.getStatus());
  }
}

DatabaseError ToDatabaseError(Firebird::IStatus* status) {
  char text[4096];
  Util()->formatStatus(text, sizeof text, status);
  const ISC_STATUS* vector = status->getErrors();
  std::vector<std::int64_t> codes;
  std::vector<std::string> arguments;
  // A constraint violation's arguments are the constraint's name, then its table's.
  std::string table;
  size_t constraint_arguments = 0;
  for (const ISC_STATUS* item = vector; *item != isc_arg_end;) {
    const ISC_STATUS type = *item++;
    if (type == isc_arg_gds) {
      codes.push_back(*item);
      constraint_arguments = IsAnyOf(*item, {isc_foreign_key, isc_unique_key_violation}) && table.empty() ? 2 : 0;
    } else if (type == isc_arg_string || type == isc_arg_interpreted || type == isc_arg_sql_state) {
      arguments.emplace_back(reinterpret_cast<const char*>(*item));
    } else if (type == isc_arg_cstring) {
      // A counted string takes two slots: the length, then the pointer.
      const auto length = static_cast<size_t>(*item++);
      arguments.emplace_back(reinterpret_cast<const char*>(*item), length);
    }
    if (type != isc_arg_gds && constraint_arguments > 0 && --constraint_arguments == 0) table = arguments.back();
    ++item;
  }
  char state[6] = {};
  fb_sqlstate(state, vector);
  const ErrorKind kind = Classify(codes, arguments);
  return DatabaseError(kind, text, std::move(codes), state, std::move(table));
}

}  // namespace db::firebird
