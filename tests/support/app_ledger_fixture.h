// A TestLedger installed in an application state, for code that reaches the
// ledger through the state (with_db) as the commands do. A fixture that must
// first see the state with no ledger starts closed and calls open_ledger().
#pragma once

#include "state/app_state.h"
#include "support/ledger_fixture.h"

namespace quillora::testing {

enum class LedgerAtStart { kOpen, kClosed };

class AppLedgerTest : public LedgerTest {
 protected:
  explicit AppLedgerTest(LedgerAtStart at_start = LedgerAtStart::kOpen) {
    if (at_start == LedgerAtStart::kOpen) open_ledger();
  }

  // Installs the test ledger in the state; once only.
  void open_ledger() { state_.install_database(release_database()); }

  state::AppState& state() { return state_; }

 private:
  state::AppState state_;  // after the ledger: closes it before its folder goes
};

}  // namespace quillora::testing
