#include "state/app_state.h"

namespace quillora::state {

// The slot's small accessors do not report poisoning: replacing or clearing
// the ledger is safe whatever a failed command left behind.
void AppState::install_database(std::unique_ptr<db::Database> db) {
  open_ledger.write_unchecked([&](std::unique_ptr<db::Database>& slot) { slot = std::move(db); });
}

void AppState::close_database() {
  open_ledger.write_unchecked([](std::unique_ptr<db::Database>& slot) { slot.reset(); });
}

bool AppState::is_database_open() const {
  return open_ledger.read_unchecked(
      [](const std::unique_ptr<db::Database>& slot) { return slot != nullptr; });
}

}  // namespace quillora::state
