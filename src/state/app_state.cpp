/*
 * Swaps the open ledger, passes one-time results between commands and lends the ledger to code
 * that asks for it later. Installing and closing both advance the generation under the slot's
 * write side, and the read-ahead thread compares it to learn whether its ledger is still the open
 * one. One-time results are moved out and emptied under a single lock, so two callers cannot both
 * receive the same one.
 */
#include "state/app_state.h"

#include "state/state_fault.h"

#include "db/access.h"

#include <iterator>

namespace quillora::state {
namespace {

void drop_expired(std::map<std::string, PendingSimpleFinClaim, std::less<>>& claims,
                  std::chrono::steady_clock::time_point now) {
  std::erase_if(claims, [&](const auto& entry) {
    // Age is rounded down to whole seconds: with a lifetime of 1800, a claim aged 1799.9 seconds
    // stays and one aged 1800 goes.
    return std::chrono::floor<std::chrono::seconds>(now - entry.second.created_at) >= kSimpleFinClaimLifetime;
  });
}

}  // namespace

// The ledger slot's accessors do not report poisoning: replacing or clearing
// the ledger is safe whatever a failed command left behind.
void AppState::install_database(std::unique_ptr<db::Database> db) {
  // The warmer holds the read side while it reads, so it must be told to stop before the write
  // side is requested; otherwise the install would wait for the whole read-ahead.
  stop_reader_warmer();
  std::uint64_t installed = 0;
  open_ledger.write_unchecked([&](std::unique_ptr<db::Database>& slot) {
    slot.reset();  // the old connections close before the new ledger is visible
    slot = std::move(db);
    // fetch_add returns the value before the increment, so 4 becomes 5 and installed is 5, the
    // number of this very install.
    installed = ledger_generation_.fetch_add(1) + 1;
  });
  // Taken only after the write side is released: the assignment below joins the old warmer, which
  // may itself be waiting for the read side, and holding both would deadlock.
  std::lock_guard warmer_lock(reader_warmer_mutex_);
  auto done = std::make_shared<std::promise<void>>();
  reader_warmer_done_ = done->get_future().share();
  // Assigning stops and joins the previous warmer first.
  reader_warmer_ = std::jthread([this, installed, done](std::stop_token stop) {
    open_ledger.read_unchecked([&](const std::unique_ptr<db::Database>& slot) {
      // A ledger closed or replaced meanwhile is not this warmer's to read.
      if (!slot || ledger_generation_.load() != installed) return;
      db::warm_readers(*slot, [&] { return stop.stop_requested(); });
    });
    // Runs after the read side is released, and also when the ledger was already gone, so waiters
    // are released in either case.
    done->set_value();
  });
}

void AppState::wait_for_reader_warmer() {
  std::shared_future<void> done;
  {
    std::lock_guard warmer_lock(reader_warmer_mutex_);
    done = reader_warmer_done_;
  }
  // Before the first install the future has no shared state, and waiting on it would be undefined.
  if (done.valid()) done.wait();
}

void AppState::stop_reader_warmer() {
  std::lock_guard warmer_lock(reader_warmer_mutex_);
  reader_warmer_.request_stop();
}

void AppState::close_database() {
  stop_reader_warmer();
  open_ledger.write_unchecked([&](std::unique_ptr<db::Database>& slot) {
    slot.reset();
    ledger_generation_.fetch_add(1);
    // These are emptied while the write side is still held, so a command that gets the ledger slot
    // next finds no leftovers of the closed ledger.
    locked(simplefin_pending_, "simplefin_pending lock poisoned", [](auto& claims) { claims.clear(); });
    locked(auto_enter_result_, "auto_enter_result lock poisoned", [](auto& report) { report.reset(); });
    locked(forward_skew_warning_, "forward_skew_warning lock poisoned", [](auto& names) { names.reset(); });
  });
}

bool AppState::is_database_open() const {
  return open_ledger.read_unchecked(
      [](const std::unique_ptr<db::Database>& slot) { return slot != nullptr; });
}

void AppState::insert_simplefin_session(std::string session_id, PendingSimpleFinClaim claim,
                                        std::chrono::steady_clock::time_point now) {
  locked(simplefin_pending_, "session mutex poisoned", [&](auto& claims) {
    // Purging on insert as well keeps abandoned claims from piling up when nobody comes back to
    // take them.
    drop_expired(claims, now);
    claims.insert_or_assign(std::move(session_id), std::move(claim));
  });
}

std::optional<PendingSimpleFinClaim> AppState::take_simplefin_session(std::string_view session_id,
                                                                      std::chrono::steady_clock::time_point now) {
  return locked(simplefin_pending_, "session mutex poisoned", [&](auto& claims) -> std::optional<PendingSimpleFinClaim> {
    drop_expired(claims, now);
    auto it = claims.find(session_id);
    if (it == claims.end()) return std::nullopt;
    PendingSimpleFinClaim claim = std::move(it->second);
    // A claim can be taken once; a second call with the same id answers none.
    claims.erase(it);
    return claim;
  });
}

void AppState::set_auto_enter_result(AutoEnterReport report) {
  locked(auto_enter_result_, "auto_enter mutex poisoned", [&](auto& slot) { slot = std::move(report); });
}

std::optional<AutoEnterReport> AppState::take_auto_enter_result() {
  return locked(auto_enter_result_, "auto_enter mutex poisoned", [](std::optional<AutoEnterReport>& slot) {
    std::optional<AutoEnterReport> out = std::move(slot);
    // Moving from an optional leaves it engaged, so without the reset the next call would return
    // an emptied report.
    slot.reset();
    return out;
  });
}

void AppState::set_forward_skew_warning(std::vector<std::string> migration_names) {
  locked(forward_skew_warning_, "forward_skew_warning lock poisoned", [&](auto& slot) {
    // Storing none rather than an empty list means a taker that gets a value always has at least
    // one name.
    if (migration_names.empty()) {
      slot.reset();
    } else {
      slot = std::move(migration_names);
    }
  });
}

std::optional<std::vector<std::string>> AppState::take_forward_skew_warning() {
  return locked(forward_skew_warning_, "forward_skew_warning lock poisoned",
                [](std::optional<std::vector<std::string>>& slot) {
                  std::optional<std::vector<std::string>> out = std::move(slot);
                  slot.reset();
                  return out;
                });
}

std::optional<FlagClaim> FlagClaim::try_take(std::atomic<bool>& flag) {
  // exchange returns the previous value, so of several simultaneous callers exactly one sees false
  // and gets the claim.
  if (flag.exchange(true)) return std::nullopt;
  return FlagClaim(flag);
}

FlagClaim::~FlagClaim() {
  // A moved-from claim holds null and must leave the flag alone; otherwise the temporary moved
  // into try_take's result would release it at once.
  if (flag_) flag_->store(false);
}

db::LazyDatabase lazy_db(AppState& state) {
  // The callback captures nothing and gets the state back through the source pointer. Its Result
  // tells only whether the ledger could be lent; what body produces travels through closure.
  return db::LazyDatabase(
      [](const void* source, db::LazyDatabase::Body body, void* closure) -> Result<void> {
        auto& st = *const_cast<AppState*>(static_cast<const AppState*>(source));
        return with_db(st, [&](const db::Database& db) -> Result<void> {
          body(closure, db);
          return {};
        });
      },
      &state);
}

AppError ledger_changed() {
  return AppError::not_initialized("The ledger was locked before this finished, so nothing more was saved.");
}

db::LazyDatabase LedgerGuard::lazy() {
  return db::LazyDatabase(
      [](const void* source, db::LazyDatabase::Body body, void* closure) -> Result<void> {
        // Casting const away is sound because the pointer passed below is a non-const this, and
        // with_db has to record the generation in the guard.
        auto& guard = *const_cast<LedgerGuard*>(static_cast<const LedgerGuard*>(source));
        return guard.with_db([&](const db::Database& db) -> Result<void> {
          body(closure, db);
          return {};
        });
      },
      this);
}

}  // namespace quillora::state
