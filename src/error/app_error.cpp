/*
 * Builds the application's errors and words them for display. Each factory fixes the kind and
 * stores the bare detail; display() adds the prefix for that kind later. A detail passed in with
 * its prefix would therefore show it twice.
 */
#include "error/app_error.h"

namespace quillora::error {

AppError AppError::database(std::string message, int code, DbErrorKind db_kind) {
  // The constructor takes only kind and detail, so the code and the database kind are set
  // afterwards.
  AppError e(ErrorKind::kDatabase, std::move(message));
  e.code_ = code;
  e.db_kind_ = db_kind;
  return e;
}

AppError AppError::io(std::string message, int os_error) {
  AppError e(ErrorKind::kIo, std::move(message));
  // The OS error number goes into the same code_ field that database() fills, so a reader must
  // check the kind before interpreting it.
  e.code_ = os_error;
  return e;
}

AppError AppError::io(const std::error_code& ec) { return io(ec.message(), ec.value()); }

// The detail stays empty because display() answers this kind with a fixed sentence, as it does for
// locked().
AppError AppError::invalid_password() { return AppError(ErrorKind::kInvalidPassword, ""); }
AppError AppError::not_initialized(std::string d) { return AppError(ErrorKind::kNotInitialized, std::move(d)); }
AppError AppError::validation(std::string d) { return AppError(ErrorKind::kValidation, std::move(d)); }
AppError AppError::not_found(std::string d) { return AppError(ErrorKind::kNotFound, std::move(d)); }
AppError AppError::parse(std::string d) { return AppError(ErrorKind::kParse, std::move(d)); }
AppError AppError::encryption(std::string d) { return AppError(ErrorKind::kEncryption, std::move(d)); }
AppError AppError::message(std::string t) { return AppError(ErrorKind::kMessage, std::move(t)); }
AppError AppError::locked() { return AppError(ErrorKind::kLocked, ""); }

AppError AppError::internal(std::string message, std::vector<std::string> causes) {
  AppError e(ErrorKind::kInternal, std::move(message));
  // The causes are kept apart from the detail, and display() leaves them out.
  e.causes_ = std::move(causes);
  return e;
}

std::string AppError::display() const {
  switch (kind_) {
    case ErrorKind::kDatabase: return "Database error: " + detail_;
    case ErrorKind::kIo: return "IO error: " + detail_;
    case ErrorKind::kInvalidPassword: return "Invalid password or database is corrupted";
    case ErrorKind::kNotInitialized: return "Not initialized: " + detail_;
    case ErrorKind::kValidation: return "Validation error: " + detail_;
    case ErrorKind::kNotFound: return "Not found: " + detail_;
    case ErrorKind::kParse: return "Parse error: " + detail_;
    case ErrorKind::kEncryption: return "Encryption error: " + detail_;
    // The only kind whose detail is shown bare, so the text must read as a complete message by
    // itself.
    case ErrorKind::kMessage: return detail_;
    case ErrorKind::kInternal: return "Internal error: " + detail_;
    case ErrorKind::kLocked: return "Database is locked by another process";
  }
  // Reached only if kind_ holds a value outside the cases above; a new kind needs its own case to
  // get a prefix.
  return detail_;
}

std::string format_app_error(const AppError& error) { return error.display(); }

}  // namespace quillora::error
