// Kept for tests not yet moved to support/app_ledger_fixture.h.
#pragma once

#include "support/app_ledger_fixture.h"
#include "support/result_text.h"
