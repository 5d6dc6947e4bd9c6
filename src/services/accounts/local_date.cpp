/*
 * Reads the clock on each call, so the result changes at local midnight, not at UTC midnight.
 */
#include "services/accounts/local_date.h"

#include <ctime>

namespace quillora::services::accounts {

std::string local_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

}  // namespace quillora::services::accounts
