// The application state: one object for the program's run, shared by every
// command thread. This holds the ledger slot; the other slots join it as
// their features land.
//
// Thread safety: the ledger slot is a reader/writer lock. with_db holds its
// read side for a whole command; installing or closing a ledger takes the
// write side and so waits for running commands to finish.
#pragma once

#include <memory>
#include <type_traits>

#include "db/database.h"
#include "platform/poison_lock.h"

namespace quillora::state {

class AppState {
 public:
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The open ledger, or null when none is open.
  mutable platform::PoisonSharedMutex<std::unique_ptr<db::Database>> open_ledger;

  // Installs `db` as the open ledger, dropping (closing) any previous one.
  void install_database(std::unique_ptr<db::Database> db);
  // Drops the open ledger, if any.
  void close_database();
  bool is_database_open() const;
};

// Runs f(const Database&) with the open ledger, holding the slot's read side
// for the whole closure. "Database not open" when no ledger is open.
template <class F>
auto with_db(AppState& state, F&& f) -> std::invoke_result_t<F, const db::Database&> {
  using R = std::invoke_result_t<F, const db::Database&>;
  return state.open_ledger.read("State lock poisoned: ", [&](const std::unique_ptr<db::Database>& slot) -> R {
    if (!slot) return AppError::not_initialized("Database not open");
    return f(*slot);
  });
}

}  // namespace quillora::state
