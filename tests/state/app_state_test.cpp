/*
 * Drives the state object that holds the open ledger through installing, closing and replacing it,
 * and checks what callers see at each point. The ledger tests use real database files in temporary
 * folders and compare object identity, cache sizes and exact error sentences. The rest work on a
 * state with no ledger: results handed out once, the migration state, session claims and an atomic
 * flag with a single holder. Expiry tests pass their own clock values, so they never sleep. Each
 * test builds its own state, so no order between them matters.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "db/access.h"
#include "db/connection.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace quillora::state {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// One entered and one held item. The slot tests read back 42 and "Account is closed" to see that
// both lists survive the trip.
AutoEnterReport sample_report() {
  AutoEnterReport r;
  r.entered.push_back({7, 42, "2026-12-01", "Rent", -1200.0});
  r.held.push_back({9, "Gym", "Account is closed"});
  return r;
}

TEST(AppStateLedger, LazyHandleReachesTheLedgerOnlyWhenUsed) {
  AppState state;
  // Taken while the state is empty and used again after the install below, which shows that the
  // handle looks the ledger up at each use and not when it is made.
  const db::LazyDatabase ledger = lazy_db(state);
  bool ran = false;
  auto closed = ledger.use([&](const db::Database&) -> Result<int> {
    ran = true;
    return 1;
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(closed.error().display(), "Not initialized: Database not open");

  testing::TempDir dir;
  auto database = testing::open_test_database(dir / "ledger.db", std::nullopt, 0);
  ASSERT_TRUE(database);
  // The address is kept before the move empties the pointer, so the last check can tell that the
  // handle reached this very object.
  const db::Database* installed = database.get();
  state.install_database(std::move(database));
  auto open = ledger.use([&](const db::Database& db) -> Result<const db::Database*> { return &db; });
  ASSERT_TRUE(open.ok()) << open.error().display();
  EXPECT_EQ(*open, installed);
}

// Bytes of page cache held by one reader's connection, read under that reader's lock. SQLite
// reports the current amount in the first output; the final 0 leaves the counters unreset.
int reader_cache_bytes(const db::Database& db, size_t index) {
  return db.reader_lock(index)
      .with("", [](db::Connection& c) -> Result<int> {
        int used = 0, high = 0;
        sqlite3_db_status(c.raw(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
        return used;
      })
      .value();
}

// The wait returns at once with nothing installed, and after an install only
// once every reader holds the ledger's pages.
TEST(AppStateLedger, WaitForReaderWarmerReturnsWithEveryReaderWarm) {
  AppState state;
  state.wait_for_reader_warmer();

  testing::TempDir dir;
  // Opened with the default number of readers, where other tests here pass 0, because the warmer
  // needs readers to fill.
  auto database = testing::open_test_database(dir / "ledger.db");
  ASSERT_TRUE(database);
  // Some 800 KiB of rows, written before the readers first look.
  ASSERT_TRUE(db::with_conn_mut(*database, [](db::Connection& c) -> Result<void> {
    QTRY(c.execute_batch("CREATE TABLE t (s TEXT); BEGIN;"));
    // 4000 rows of 200 characters make 800,000 bytes of text. One transaction around them avoids a
    // commit for each row.
    for (int i = 0; i < 4000; ++i) QTRY(c.execute("INSERT INTO t (s) VALUES (?1)", {std::string(200, 'a')}));
    return c.execute_batch("COMMIT;");
  }).ok());
  std::vector<int> cold;
  // The baseline has to be read before the install, since warming may begin from there on.
  for (size_t i = 0; i < database->reader_count(); ++i) cold.push_back(reader_cache_bytes(*database, i));
  state.install_database(std::move(database));
  state.wait_for_reader_warmer();
  (void)with_db(state, [&](const db::Database& db) -> Result<void> {
    // The growth asked for is 614,400 bytes, roughly three quarters of the text written, so the
    // check doesn't depend on exact page counts.
    for (size_t i = 0; i < db.reader_count(); ++i) EXPECT_GT(reader_cache_bytes(db, i), cold[i] + 600 * 1024) << i;
    return {};
  });

  state.close_database();
  // With the ledger gone again the wait must still return; a hang here would be the failure.
  state.wait_for_reader_warmer();
}

// Each case: what happens to the slot between the guard's first and second
// step, and whether the second step runs.
TEST(LedgerGuard, LaterStepsRunOnlyOnTheLedgerTheFirstStepMet) {
  enum class Between { kNothing, kClose, kCloseAndReopen, kInstallOver };
  const struct {
    const char* name;
    Between between;
    bool runs;
  } cases[] = {
      {"untouched", Between::kNothing, true},
      {"locked", Between::kClose, false},
      {"locked and unlocked again", Between::kCloseAndReopen, false},
      {"replaced without a close", Between::kInstallOver, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    AppState state;
    state.install_database(testing::open_test_database(dir / "ledger.db", std::nullopt, 0));
    // A guard is made before its first step and is not yet tied to a ledger; the first with_db
    // call ties it.
    LedgerGuard guard(state);
    EXPECT_FALSE(guard.started());
    auto first = guard.with_db([](const db::Database&) -> Result<int> { return 1; });
    ASSERT_TRUE(first.ok()) << c.name;
    EXPECT_TRUE(guard.started());
    switch (c.between) {
      case Between::kNothing: break;
      case Between::kClose: state.close_database(); break;
      case Between::kCloseAndReopen:
        state.close_database();
        // The same file is opened again, so neither the path nor the presence of a ledger can tell
        // the guard that its ledger went away.
        state.install_database(testing::open_test_database(dir / "ledger.db", std::nullopt, 0));
        break;
      case Between::kInstallOver:
        state.install_database(testing::open_test_database(dir / "ledger.db", std::nullopt, 0));
        break;
    }
    bool ran = false;
    // The second step goes through lazy() and not with_db, so the handle has to obey the guard's
    // pin too.
    auto second = guard.lazy().use([&](const db::Database&) -> Result<int> {
      ran = true;
      return 2;
    });
    EXPECT_EQ(ran, c.runs) << c.name;
    if (c.runs) {
      EXPECT_TRUE(second.ok()) << c.name;
    } else {
      ASSERT_FALSE(second.ok()) << c.name;
      EXPECT_EQ(second.error().display(),
                "Not initialized: The ledger was locked before this finished, so nothing more was saved.")
          << c.name;
    }
  }
}

// The first step fails because nothing is open, yet it counts as the guard's start. A ledger
// installed afterwards is therefore a change, and the second error differs from the first.
TEST(LedgerGuard, AFirstStepWithoutLedgerStillPinsTheGeneration) {
  testing::TempDir dir;
  AppState state;
  LedgerGuard guard(state);
  auto first = guard.with_db([](const db::Database&) -> Result<int> { return 1; });
  EXPECT_EQ(first.error().display(), "Not initialized: Database not open");
  state.install_database(testing::open_test_database(dir / "ledger.db", std::nullopt, 0));
  auto second = guard.with_db([](const db::Database&) -> Result<int> { return 2; });
  EXPECT_EQ(second.error().display(),
            "Not initialized: The ledger was locked before this finished, so nothing more was saved.");
  // A guard of its own sees the new ledger.
  LedgerGuard fresh(state);
  EXPECT_TRUE(fresh.with_db([](const db::Database&) -> Result<int> { return 3; }).ok());
}

TEST(AppStateSlots, OneTimeResultsAreHandedOutOnce) {
  AppState s;
  EXPECT_FALSE(s.take_auto_enter_result());
  s.set_auto_enter_result(sample_report());
  auto report = s.take_auto_enter_result();
  ASSERT_TRUE(report);
  ASSERT_EQ(1u, report->entered.size());
  EXPECT_EQ(42, report->entered[0].transaction_id);
  EXPECT_EQ("Account is closed", report->held[0].reason);
  EXPECT_FALSE(s.take_auto_enter_result());

  s.set_forward_skew_warning({"0032_future_step"});
  EXPECT_EQ(std::vector<std::string>{"0032_future_step"}, s.take_forward_skew_warning());
  EXPECT_FALSE(s.take_forward_skew_warning());
}

TEST(AppStateSlots, EmptySkewListStoresNothing) {
  AppState s;
  s.set_forward_skew_warning({"0032_future_step"});
  // An empty list also clears the warning set just before it, so the take finds nothing instead of
  // an empty list.
  s.set_forward_skew_warning({});
  EXPECT_FALSE(s.take_forward_skew_warning());
}

TEST(AppStateSlots, CloseWithoutLedgerEmptiesTheLedgerBoundSlotsOnly) {
  AppState s;
  s.set_auto_enter_result(sample_report());
  s.set_forward_skew_warning({"0032_future_step"});
  // Stamped with the present time so that its absence after the close can't be put down to expiry.
  s.insert_simplefin_session("abc", {{1, 2, 3}, {}, steady_clock::now()});
  s.migration.mark_interrupted();
  s.migration.set_recovery_note("Finished the update");
  s.auto_sync_in_flight = true;

  s.close_database();

  EXPECT_FALSE(s.is_unlocked());
  EXPECT_FALSE(s.take_auto_enter_result());
  EXPECT_FALSE(s.take_forward_skew_warning());
  EXPECT_FALSE(s.take_simplefin_session("abc"));
  EXPECT_EQ(MigrationState::kInterrupted, s.migration.read_state());
  EXPECT_EQ("Finished the update", s.migration.read_recovery_note());
  EXPECT_TRUE(s.auto_sync_in_flight);
}

TEST(AppStateMigration, GuardRefusesBusyAndInterruptedWithTheirSentences) {
  AppState s;
  EXPECT_TRUE(s.migration.check_guard().ok());
  // try_begin returns nothing when it succeeds and the blocking state when it refuses, so false
  // means the migration has begun.
  EXPECT_FALSE(s.migration.try_begin());
  EXPECT_EQ("Validation error: Quillora is busy with this ledger. Try again in a moment.",
            s.migration.check_guard().error().display());
  EXPECT_EQ(MigrationState::kBusy, s.migration.try_begin());
  s.migration.end();
  EXPECT_EQ(MigrationState::kIdle, s.migration.read_state());
  s.migration.mark_interrupted();
  EXPECT_EQ(MigrationState::kInterrupted, s.migration.try_begin());
  EXPECT_EQ(
      "Validation error: Quillora couldn't finish an update to this file. Close and reopen Quillora, and it will "
      "finish or undo the change by itself. Do not move or delete the files sitting beside your ledger.",
      s.migration.check_guard().error().display());
}

TEST(AppStateMigration, ExactlyOneOfManyConcurrentBeginsSucceeds) {
  AppState s;
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::atomic<int> won{0};
  std::atomic<int> saw_busy{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // The barrier lets all eight threads go together, so their attempts can overlap.
      start.arrive_and_wait();
      auto r = s.migration.try_begin();
      if (!r) {
        ++won;
      } else if (*r == MigrationState::kBusy) {
        ++saw_busy;
      }
    });
  }
  for (auto& t : threads) t.join();
  // No thread calls end(), so the winner stays busy and the other seven must all be refused,
  // however the threads are scheduled.
  EXPECT_EQ(1, won);
  EXPECT_EQ(kThreads - 1, saw_busy);
}

// Age is cut to whole seconds before it is compared with 1800: 1799.999 s counts as 1799 and is
// still present, while 1800 s is gone.
TEST(AppStateSimpleFin, ClaimsExpireAfterThirtyMinutesOfWholeSeconds) {
  const auto t0 = steady_clock::time_point(seconds(100000));
  const struct {
    std::chrono::milliseconds age;
    bool present;
  } cases[] = {{std::chrono::milliseconds(0), true},
               {seconds(1799), true},
               {seconds(1799) + std::chrono::milliseconds(999), true},
               {seconds(1800), false},
               {seconds(4000), false}};
  for (const auto& c : cases) {
    AppState s;
    s.insert_simplefin_session("sess", {{1, 2}, std::any(3), t0}, t0);
    auto claim = s.take_simplefin_session("sess", t0 + c.age);
    EXPECT_EQ(c.present, claim.has_value()) << c.age.count();
    if (claim) {
      EXPECT_EQ(3, std::any_cast<int>(claim->accounts));
    }
  }
}

TEST(AppStateSimpleFin, InsertReplacesSameIdAndDropsExpiredOthers) {
  AppState s;
  const auto t0 = steady_clock::time_point(seconds(100000));
  s.insert_simplefin_session("old", {{0}, {}, t0}, t0);
  // "old" is 1700 s old at this insert and survives it. At the next one it is exactly 1800 s old
  // and is dropped.
  s.insert_simplefin_session("a", {{1}, {}, t0 + seconds(1700)}, t0 + seconds(1700));
  s.insert_simplefin_session("a", {{2}, {}, t0 + seconds(1800)}, t0 + seconds(1800));  // "old" expires here
  EXPECT_EQ(std::vector<unsigned char>{2}, s.take_simplefin_session("a", t0 + seconds(1801))->sealed_access_url);
  EXPECT_FALSE(s.take_simplefin_session("a", t0 + seconds(1801)));
  // Asked at t0 its age would be 0, so a claim still stored would be returned.
  EXPECT_FALSE(s.take_simplefin_session("old", t0));  // dropped by the insert, not resurrected by an earlier clock
}

TEST(FlagClaim, OnlyOneHolderAndReleasedOnDestruction) {
  std::atomic<bool> flag{false};
  {
    auto first = FlagClaim::try_take(flag);
    ASSERT_TRUE(first);
    // The refused attempt must leave the flag set for the first holder.
    EXPECT_FALSE(FlagClaim::try_take(flag));
    auto moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(flag);  // the moved-from claim does not release
  }
  EXPECT_FALSE(flag);
  // The flag can be taken again once the moved-to claim has left its scope.
  EXPECT_TRUE(FlagClaim::try_take(flag));
}

}  // namespace
}  // namespace quillora::state
