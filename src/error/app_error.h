// The one error value of every command and of every operation below them.
// An AppError has a form and a detail text; its display text is the form's
// fixed prefix followed by the detail (or a fixed sentence), and that text is
// all the page ever sees of it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillora::error {

enum class ErrorKind {
  kDatabase,
  kIo,
  kInvalidPassword,
  kNotInitialized,
  kValidation,
  kNotFound,
  kParse,
  kEncryption,
  kMessage,
  kInternal,
  kLocked,
};

// What a Database error came from: the engine, or the row helpers themselves.
enum class DbErrorKind {
  kEngine,
  kNoRows,          // a single-row query found no row
  kParameterCount,  // statement and supplied values differ in number
  kConversion,      // a column does not convert to the requested type
};

class [[nodiscard]] AppError {
 public:
  // Engine failure: `message` is the engine's own text, `code` its extended result code.
  static AppError database(std::string message, int code = 1,
                           DbErrorKind db_kind = DbErrorKind::kEngine);
  static AppError io(std::string message, int os_error = 0);
  static AppError io(const std::error_code& ec);
  static AppError invalid_password();
  static AppError not_initialized(std::string detail);
  static AppError validation(std::string detail);
  static AppError not_found(std::string detail);
  static AppError parse(std::string detail);
  static AppError encryption(std::string detail);
  // A whole sentence for the user, shown without a prefix.
  static AppError message(std::string text);
  // Only `message` is displayed; `causes` are kept for the log's benefit.
  static AppError internal(std::string message, std::vector<std::string> causes = {});
  static AppError locked();

  ErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  const std::vector<std::string>& causes() const { return causes_; }
  // Engine result code for kDatabase, errno for kIo, 0 otherwise.
  int code() const { return code_; }
  DbErrorKind db_kind() const { return db_kind_; }

  bool is_no_rows() const { return kind_ == ErrorKind::kDatabase && db_kind_ == DbErrorKind::kNoRows; }
  bool is_not_found() const { return kind_ == ErrorKind::kNotFound; }
  bool is_validation() const { return kind_ == ErrorKind::kValidation; }

  // The display text (format_app_error).
  std::string display() const;

  bool operator==(const AppError& other) const = default;

 private:
  AppError(ErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  ErrorKind kind_;
  std::string detail_;
  std::vector<std::string> causes_;
  int code_ = 0;
  DbErrorKind db_kind_ = DbErrorKind::kEngine;
};

// The display text: the only rendering of an AppError (log, notes, JSON form).
std::string format_app_error(const AppError& error);

// The detail text of every poisoned lock.
inline constexpr std::string_view kPoisonedLockDetail = "poisoned lock: another task failed inside";

}  // namespace quillora::error

namespace quillora {
using error::AppError;
}  // namespace quillora
