// The application state: one object for the program's run, shared by every
// command thread. It holds the open ledger, the state of a change of the
// ledger's encryption with its recovery note, the pending SimpleFIN claims,
// the two one-time results an unlock leaves for the page (the auto-entry
// report and the forward-skew warning), and two flags that keep activities
// from overlapping.
//
// Thread safety: every slot has a lock of its own. The ledger slot is a
// reader/writer lock: with_db holds its read side for a whole command;
// installing or closing a ledger takes the write side and so waits for
// running commands to finish. Lock order: the ledger slot (either side)
// before any other slot; no operation holds two of the other slots at once.
// A poisoned lock of the small slots is a broken invariant: the operation
// throws StateFault (a host answers it as an internal error).
//
// Ledger generation: a counter bumped under the slot's write side each time a
// ledger is installed or closed, so a command holding the read side sees one
// value throughout. An asynchronous command (a quote refresh, a bank sync)
// gives the slot up while a request or a wait is pending; LedgerGuard below
// keeps each of its later steps on the ledger its first step met:
//
//   state::LedgerGuard ledger(state);
//   auto symbols = ledger.with_db([&](const db::Database& db) { return read_symbols(db); });
//   auto fetched = fetch(*symbols);  // no lock held
//   auto saved = ledger.with_db([&](const db::Database& db) { return store(db, fetched); });
//
// When the ledger was locked meanwhile (and perhaps another, or the same file,
// unlocked), the later step does not run and answers ledger_changed():
// "Not initialized: The ledger was locked before this finished, so nothing
// more was saved."
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "db/database.h"
#include "db/lazy_database.h"
#include "platform/poison_lock.h"
#include "state/auto_enter_report.h"
#include "state/migration.h"
#include "state/state_fault.h"

namespace quillora::state {

// A claimed SimpleFIN setup token waiting for the user to link accounts.
// Lives in memory only. The Access URL is kept only sealed under the field
// secret of the ledger that was open when the claim was stored (a claim never
// outlives that ledger: close_database empties the map).
struct PendingSimpleFinClaim {
  std::vector<unsigned char> sealed_access_url;  // a CredentialBlob
  std::any accounts;  // the SimpleFIN client's downloaded account list
  std::chrono::steady_clock::time_point created_at;
};

// Claims this old or older (whole seconds of the monotonic clock) are dropped.
inline constexpr std::chrono::seconds kSimpleFinClaimLifetime{1800};

class AppState {
 public:
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The open ledger, or null when none is open.
  mutable platform::PoisonSharedMutex<std::unique_ptr<db::Database>> open_ledger;

  // Installs `db` as the open ledger, dropping (closing) any previous one
  // before the new one becomes visible, then reads it into its readers'
  // caches on a thread of its own (the unlock has answered by then; a lock,
  // another install or the end of the state stops it after the reader at hand).
  void install_database(std::unique_ptr<db::Database> db);
  // Returns once the read-ahead of the latest install has finished or been
  // stopped; at once when no install started one. For callers that time or
  // count the readers' work and must not share the file with the read-ahead.
  // Never call it holding the ledger slot's write side (the read-ahead needs
  // the read side to finish).
  void wait_for_reader_warmer();
  // Under the ledger slot's write side: drops the open ledger, if any, and
  // empties the pending SimpleFIN claims, the auto-entry report and the
  // forward-skew warning. The migration state, its note and the flags stay.
  void close_database();
  bool is_database_open() const;
  bool is_unlocked() const { return is_database_open(); }

  // The number of installs and closes so far. Stable while the caller holds
  // the ledger slot (either side); without it, only a hint.
  std::uint64_t ledger_generation() const { return ledger_generation_.load(); }

  // The state of an encryption change and its recovery note; lent alone to
  // the services that open a ledger or settle an interrupted change.
  Migration migration;

  // Both first drop every claim kSimpleFinClaimLifetime old or older at `now`.
  // Inserting replaces a claim stored under the same id.
  void insert_simplefin_session(std::string session_id, PendingSimpleFinClaim claim,
                                std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  std::optional<PendingSimpleFinClaim> take_simplefin_session(
      std::string_view session_id, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  // Replaces any earlier report.
  void set_auto_enter_result(AutoEnterReport report);
  // The stored report, leaving none; a second call answers none.
  std::optional<AutoEnterReport> take_auto_enter_result();

  // An empty list stores none; otherwise replaces any earlier list.
  void set_forward_skew_warning(std::vector<std::string> migration_names);
  std::optional<std::vector<std::string>> take_forward_skew_warning();

  // Set by whoever runs the activity, with FlagClaim below.
  std::atomic<bool> auto_sync_in_flight{false};
  std::atomic<bool> recovery_key_setup_busy{false};

 private:
  // Asks a running warmer to stop after the reader at hand, so a lock or an
  // install waits for at most that one.
  void stop_reader_warmer();

  // Written only under open_ledger's write side.
  std::atomic<std::uint64_t> ledger_generation_{0};
  platform::PoisonMutex<std::map<std::string, PendingSimpleFinClaim, std::less<>>> simplefin_pending_;
  platform::PoisonMutex<std::optional<AutoEnterReport>> auto_enter_result_;
  platform::PoisonMutex<std::optional<std::vector<std::string>>> forward_skew_warning_;
  // Last, so it is stopped and joined before the ledger slot goes. Its lock
  // is never held with the ledger slot.
  std::mutex reader_warmer_mutex_;
  std::jthread reader_warmer_;
  // Ready once the warmer above has returned; guarded by reader_warmer_mutex_
  // (a copy is waited on outside it, so a wait never holds up a stop).
  std::shared_future<void> reader_warmer_done_;
};

// Owns an activity guarded by an atomic flag: the one caller that turns the
// flag from false to true gets a claim, which sets it back on destruction.
class FlagClaim {
 public:
  static std::optional<FlagClaim> try_take(std::atomic<bool>& flag);
  FlagClaim(FlagClaim&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  FlagClaim& operator=(FlagClaim&&) = delete;
  FlagClaim(const FlagClaim&) = delete;
  ~FlagClaim();

 private:
  explicit FlagClaim(std::atomic<bool>& flag) : flag_(&flag) {}
  std::atomic<bool>* flag_;
};

// Runs f(const Database&) with the open ledger, holding the slot's read side
// for the whole closure. "Database not open" when no ledger is open.
template <class F>
auto with_db(AppState& state, F&& f) -> std::invoke_result_t<F, const db::Database&> {
  using R = std::invoke_result_t<F, const db::Database&>;
  return state.open_ledger.read("State lock poisoned: ", [&](const std::unique_ptr<db::Database>& slot) -> R {
    if (!slot) return db::database_not_open();
    return f(*slot);
  });
}

// The open ledger lent on demand: each use() runs with_db. `state` outlives
// the handle.
db::LazyDatabase lazy_db(AppState& state);

// "Not initialized: The ledger was locked before this finished, so nothing
// more was saved."
AppError ledger_changed();

// The steps of one asynchronous command run, each on the ledger the first
// one met (see the header comment). The first with_db takes the generation,
// whatever it answers; every later one, under the same read side that runs
// f, answers ledger_changed() without running f when the generation moved.
// Each step holds the read side for its closure only, so a lock or unlock
// waits for at most one step, never for a request.
//
// Thread safety: one guard per command run, used by one thread at a time.
// `state` outlives the guard.
class LedgerGuard {
 public:
  explicit LedgerGuard(AppState& state) : state_(state) {}
  LedgerGuard(const LedgerGuard&) = delete;
  LedgerGuard& operator=(const LedgerGuard&) = delete;

  // f(const Database&) returns a Result. "Database not open" when no ledger
  // is open at the first step.
  template <class F>
  auto with_db(F&& f) -> std::invoke_result_t<F, const db::Database&> {
    using R = std::invoke_result_t<F, const db::Database&>;
    return state_.open_ledger.read("State lock poisoned: ", [&](const std::unique_ptr<db::Database>& slot) -> R {
      const std::uint64_t now = state_.ledger_generation();
      if (!started_) {
        generation_ = now;
        started_ = true;
      } else if (generation_ != now) {
        return ledger_changed();
      }
      if (!slot) return db::database_not_open();
      return f(*slot);
    });
  }

  // A handle whose every use() is one with_db step of this guard, for
  // service functions that take a LazyDatabase. Lives no longer than the guard.
  db::LazyDatabase lazy();

  // Whether a step has taken the generation.
  bool started() const { return started_; }

 private:
  AppState& state_;
  bool started_ = false;
  std::uint64_t generation_ = 0;  // meaningful once started_
};

}  // namespace quillora::state
