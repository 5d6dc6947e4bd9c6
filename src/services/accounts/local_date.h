// Today as the ledger stores dates: the machine's local calendar date at the
// moment of the call, "%Y-%m-%d".
#pragma once

#include <string>

namespace quillora::services::accounts {

std::string local_today();

}  // namespace quillora::services::accounts
