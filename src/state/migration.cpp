/*
 * Holds the state of an encryption change and the recovery note, running each read or change whole
 * inside locked(), so callers receive copies and no reference outlives the lock. A change starts
 * with try_begin, and Busy then stays until end or mark_interrupted replaces it. check_guard
 * judges a copy after the lock is released, so its answer may already be out of date when used.
 */
#include "state/migration.h"

#include "state/state_fault.h"

namespace quillora::state {

Result<void> migration_guard(MigrationState state) {
  switch (state) {
    case MigrationState::kIdle: return {};
    case MigrationState::kBusy: return AppError::validation(std::string(kMigrationBusyText));
    case MigrationState::kInterrupted: return AppError::validation(std::string(kMigrationInterruptedText));
  }
  return {};
}

MigrationState Migration::read_state() const {
  return locked(state_, "migration mutex poisoned", [](MigrationState s) { return s; });
}

std::optional<MigrationState> Migration::try_begin() {
  return locked(state_, "migration mutex poisoned", [](MigrationState& s) -> std::optional<MigrationState> {
    // A refused caller learns which state blocked it; an empty answer means this call made the
    // slot Busy.
    if (s != MigrationState::kIdle) return s;
    s = MigrationState::kBusy;
    return std::nullopt;
  });
}

void Migration::end() {
  locked(state_, "migration mutex poisoned", [](MigrationState& s) { s = MigrationState::kIdle; });
}

void Migration::mark_interrupted() {
  locked(state_, "migration mutex poisoned", [](MigrationState& s) { s = MigrationState::kInterrupted; });
}

Result<void> Migration::check_guard() const { return migration_guard(read_state()); }

void Migration::set_recovery_note(std::string note) {
  locked(recovery_note_, "migration recovery mutex poisoned", [&](auto& slot) { slot = std::move(note); });
}

std::optional<std::string> Migration::read_recovery_note() const {
  return locked(recovery_note_, "migration recovery mutex poisoned",
                [](const std::optional<std::string>& slot) { return slot; });
}

}  // namespace quillora::state
