// A ledger lent on demand. The command binding supplies one to a function
// that answers some inputs before it needs the ledger (a validation, an empty
// list): the function checks first and calls use() when it is ready, so a
// closed ledger is reported only for the inputs that reach it. A function
// whose first step is the ledger takes `const Database&` instead.
//
// A handle is two borrowed pointers: copy it freely, never keep it beyond the
// call it was given to (the source it reads must outlive it).
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>

#include "error/result.h"

namespace quillora::db {

class Database;

// "Not initialized: Database not open": the answer of every command that
// needs the ledger while none is open.
AppError database_not_open();

class LazyDatabase {
 public:
  using Body = void (*)(void* closure, const Database& db);
  // Runs body(closure, db) once with the ledger held for the run and answers
  // Ok, or answers why there is no ledger without running it.
  using Opener = Result<void> (*)(const void* source, Body body, void* closure);

  LazyDatabase(Opener opener, const void* source) : opener_(opener), source_(source) {}

  // A handle on a ledger the caller already holds.
  static LazyDatabase of(const Database& db);
  // A handle without a ledger: use() answers database_not_open().
  static LazyDatabase none();

  // f(const Database&) with the ledger, holding it for f's run; f returns a
  // Result, which use() returns, or the error of a ledger that cannot be had.
  template <class F>
  auto use(F&& f) const -> std::invoke_result_t<F, const Database&> {
    using R = std::invoke_result_t<F, const Database&>;
    static_assert(error::is_result_v<R>, "the closure returns a Result");
    std::optional<R> out;
    auto run = [&](const Database& db) { out.emplace(f(db)); };
    Result<void> opened = opener_(
        source_, [](void* closure, const Database& db) { (*static_cast<decltype(run)*>(closure))(db); }, &run);
    if (!opened.ok()) return std::move(opened).error();
    assert(out.has_value());
    return std::move(*out);
  }

 private:
  Opener opener_;
  const void* source_;
};

}  // namespace quillora::db
