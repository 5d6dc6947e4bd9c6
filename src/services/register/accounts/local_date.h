// Today as the ledger stores dates: the machine's local calendar date at the
// moment of the call, "%Y-%m-%d".
#pragma once

#include "platform/calendar.h"

namespace quillora::services::accounts {

using platform::local_today;

}  // namespace quillora::services::accounts
