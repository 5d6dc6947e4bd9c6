// The state of a change of the ledger's encryption (a conversion or its
// recovery) and the note its recovery leaves for the page. One slot of the
// application state, lent on its own to the services that open a ledger or
// settle an interrupted change. Each part has a lock of its own; a poisoned
// one throws StateFault.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "platform/poison_lock.h"

namespace quillora::state {

// Interrupted lasts until the program restarts.
enum class MigrationState { kIdle = 0, kBusy = 1, kInterrupted = 2 };

inline constexpr std::string_view kMigrationBusyText = "Quillora is busy with this ledger. Try again in a moment.";
inline constexpr std::string_view kMigrationInterruptedText =
    "Quillora couldn't finish an update to this file. Close and reopen Quillora, and it will finish or undo the "
    "change by itself. Do not move or delete the files sitting beside your ledger.";

// The refusal of the commands that open, create, lock or re-point a ledger
// while an encryption change is not Idle: Validation with the Busy or the
// Interrupted sentence. Succeeds for Idle.
Result<void> migration_guard(MigrationState state);

class Migration {
 public:
  Migration() = default;
  Migration(const Migration&) = delete;
  Migration& operator=(const Migration&) = delete;

  MigrationState read_state() const;
  // Idle -> Busy, answering nothing; otherwise the current state, unchanged.
  // Test and change happen under one lock: two callers never both succeed.
  std::optional<MigrationState> try_begin();
  void end();               // -> Idle
  void mark_interrupted();  // -> Interrupted, until the program ends
  // migration_guard(read_state()).
  Result<void> check_guard() const;

  void set_recovery_note(std::string note);
  std::optional<std::string> read_recovery_note() const;

 private:
  mutable platform::PoisonMutex<MigrationState> state_{MigrationState::kIdle};
  mutable platform::PoisonMutex<std::optional<std::string>> recovery_note_;
};

}  // namespace quillora::state
