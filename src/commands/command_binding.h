// Template machinery behind the command table: turns a typed function into a
// handler that decodes its arguments, supplies its context (the state, the
// open ledger or a ledger on demand), opens the command's log span, runs it
// and answers the call. Only command_table.cpp includes this; the rules are
// in command_table.h.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/command_table.h"
#include "commands/decode.h"
#include "commands/json_writer.h"
#include "commands/ts_type.h"
#include "db/lazy_database.h"
#include "error/result.h"
#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::commands::binding {

// A function's parameters and the value its Result carries.
template <class F>
struct BodySig;
template <class R, class... A>
struct BodySig<R (*)(A...)> {
  using Params = std::tuple<A...>;
  using Value = typename R::value_type;
};

// What a function takes besides its decoded arguments.
enum class Context {
  kNone,
  kState,     // state::AppState&, last: a body in commands/ that needs the state
  kDatabase,  // const db::Database&, first: the open ledger, through with_db
  kLazy,      // db::LazyDatabase, first: the ledger on demand, for check-first functions
};

template <class P>
constexpr Context context_of_first() {
  if constexpr (std::is_same_v<P, const db::Database&>) {
    return Context::kDatabase;
  } else if constexpr (std::is_same_v<std::decay_t<P>, db::LazyDatabase>) {
    return Context::kLazy;
  } else {
    return Context::kNone;
  }
}

template <class Tuple>
struct Split;
template <class... A>
struct Split<std::tuple<A...>> {
  static constexpr std::size_t kN = sizeof...(A);
  static constexpr Context kContext = [] {
    if constexpr (kN == 0) {
      return Context::kNone;
    } else if constexpr (std::is_same_v<std::tuple_element_t<kN - 1, std::tuple<A...>>, state::AppState&>) {
      return Context::kState;
    } else {
      return context_of_first<std::tuple_element_t<0, std::tuple<A...>>>();
    }
  }();
  static constexpr bool kNeedsState = kContext != Context::kNone;
  static constexpr std::size_t kArity = kN - (kNeedsState ? 1 : 0);
  static constexpr std::size_t kFirstArg = kContext == Context::kDatabase || kContext == Context::kLazy ? 1 : 0;
  template <std::size_t... I>
  static auto args_of(std::index_sequence<I...>)
      -> std::tuple<std::decay_t<std::tuple_element_t<kFirstArg + I, std::tuple<A...>>>...>;
  using Args = decltype(args_of(std::make_index_sequence<kArity>{}));
};

// ---- kind names for the command list ----

template <class T> struct KindOf;
template <> struct KindOf<std::string> { static ArgInfo get() { return {{}, "text", {}}; } };
template <> struct KindOf<std::optional<std::string>> { static ArgInfo get() { return {{}, "optionalText", {}}; } };
template <> struct KindOf<std::int64_t> { static ArgInfo get() { return {{}, "integer", {}}; } };
template <> struct KindOf<std::optional<std::int64_t>> { static ArgInfo get() { return {{}, "optionalInteger", {}}; } };
template <> struct KindOf<std::int32_t> { static ArgInfo get() { return {{}, "integer32", {}}; } };
template <> struct KindOf<std::optional<std::int32_t>> { static ArgInfo get() { return {{}, "optionalInteger32", {}}; } };
template <> struct KindOf<double> { static ArgInfo get() { return {{}, "number", {}}; } };
template <> struct KindOf<std::optional<double>> { static ArgInfo get() { return {{}, "optionalNumber", {}}; } };
template <> struct KindOf<db::Money> { static ArgInfo get() { return {{}, "number", {}}; } };
template <> struct KindOf<std::optional<db::Money>> { static ArgInfo get() { return {{}, "optionalNumber", {}}; } };
template <> struct KindOf<bool> { static ArgInfo get() { return {{}, "boolean", {}}; } };
template <> struct KindOf<std::optional<bool>> { static ArgInfo get() { return {{}, "optionalBoolean", {}}; } };
template <> struct KindOf<std::vector<std::int64_t>> { static ArgInfo get() { return {{}, "integerArray", {}}; } };
template <> struct KindOf<std::vector<std::string>> { static ArgInfo get() { return {{}, "textArray", {}}; } };
template <> struct KindOf<Bytes> { static ArgInfo get() { return {{}, "bytes", {}}; } };
template <class R> struct KindOf {
  static_assert(is_record_v<R>, "argument type without a kind");
  static ArgInfo get() { return {{}, "record", R::kRecordName}; }
};
template <class R> struct KindOf<std::optional<R>> {
  static_assert(is_record_v<R>, "argument type without a kind");
  static ArgInfo get() { return {{}, "optionalRecord", R::kRecordName}; }
};
template <class R> struct KindOf<std::vector<R>> {
  static ArgInfo get() { return {{}, "recordArray", R::kRecordName}; }
};
template <class R> struct KindOf<std::optional<std::vector<R>>> {
  static ArgInfo get() { return {{}, "optionalRecordArray", R::kRecordName}; }
};

// ---- the handler ----

template <auto Body, class Args, std::size_t... I>
auto invoke_body(Args& args, state::AppState* st, std::index_sequence<I...>) {
  using Sig = BodySig<std::remove_cv_t<decltype(Body)>>;
  constexpr Context kContext = Split<typename Sig::Params>::kContext;
  if constexpr (kContext == Context::kState) {
    return Body(std::move(std::get<I>(args))..., *st);
  } else if constexpr (kContext == Context::kDatabase) {
    return state::with_db(*st, [&](const db::Database& db) { return Body(db, std::move(std::get<I>(args))...); });
  } else if constexpr (kContext == Context::kLazy) {
    return Body(state::lazy_db(*st), std::move(std::get<I>(args))...);
  } else {
    return Body(std::move(std::get<I>(args))...);
  }
}

template <class R>
void answer(platform::Call& call, R&& result) {
  static_assert(error::is_result_v<R>, "command bodies return Result<T>");
  if (!result.ok()) {
    call.resolver.reject_message(result.error().display());
    return;
  }
  using T = typename std::decay_t<R>::value_type;
  if constexpr (std::is_void_v<T>) {
    call.resolver.resolve("null");
  } else if constexpr (detail::is_written<T>::value) {
    call.resolver.resolve(std::move(result.value().json));
  } else {
    call.resolver.resolve(to_json_text(result.value()));
  }
}

std::string state_missing_message(std::string_view command);

// ---- span fields ----
//
// A grouped command's span carries its scalar arguments as snake_case
// fields: "get_account{id=3}". Only what cannot be ledger content goes in:
// ids and other integers, flags, dates and months (a text given for one that
// is not shaped like one shows as "invalid"), and the length of an id list
// or a byte payload. Payees, memos, names, amounts, paths, free texts and
// record arguments never do.

// "accountId" -> "account_id".
std::string snake_case(std::string_view key);

// Keys whose text is a date or a month.
bool is_date_key(std::string_view key);

// The text itself when made of at most ten digits and dashes, else "invalid".
std::string date_field(std::string_view text);

template <class T>
void add_span_field(std::string& out, std::string_view key, const T& value) {
  const auto field = [&](std::string_view name, const auto& v) {
    out += out.empty() ? "" : " ";
    out += name;
    out += '=';
    out += fmt::format("{}", v);
  };
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::int32_t>) {
    field(snake_case(key), value);
  } else if constexpr (std::is_same_v<T, std::optional<bool>> || std::is_same_v<T, std::optional<std::int64_t>> ||
                       std::is_same_v<T, std::optional<std::int32_t>>) {
    if (value) {
      field(snake_case(key), *value);
    } else {
      field(snake_case(key), "none");
    }
  } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>> || std::is_same_v<T, Bytes>) {
    field("n_" + snake_case(key), value.size());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (is_date_key(key)) field(snake_case(key), date_field(value));
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (is_date_key(key)) field(snake_case(key), value ? date_field(*value) : std::string("none"));
  }
}

// The span's name: the command, then its fields in braces when it has any.
template <class Args, std::size_t... I>
std::string span_name(const CommandSpec& spec, const Args& args, std::index_sequence<I...>) {
  std::string fields;
  (add_span_field(fields, spec.args[I].key, std::get<I>(args)), ...);
  std::string name(spec.name);
  if (!fields.empty()) name += "{" + fields + "}";
  return name;
}

template <auto Body>
void run(const CommandSpec& spec, platform::Call& call, state::AppState* st) {
  using Sig = BodySig<std::remove_cv_t<decltype(Body)>>;
  using S = Split<typename Sig::Params>;
  using Args = typename S::Args;
  try {
    Args args{};
    std::optional<std::string> err;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((err ? void() : void(err = decode_argument(call.payload, spec.name, spec.args[I].key, std::get<I>(args)))), ...);
    }(std::make_index_sequence<S::kArity>{});
    if (err) {
      call.resolver.reject_message(*err);
      return;
    }
    if (S::kNeedsState && !st) {
      call.resolver.reject_message(state_missing_message(spec.name));
      return;
    }
    // The span closes when the function returns, before the answer is written.
    auto result = [&] {
      std::optional<logging::Span> span;
      if (!spec.log_target.empty()) {
        span.emplace(span_name(spec, args, std::make_index_sequence<S::kArity>{}), spec.log_target);
      }
      return invoke_body<Body>(args, st, std::make_index_sequence<S::kArity>{});
    }();
    answer(call, std::move(result));
  } catch (const std::exception& e) {
    call.resolver.reject_message(std::string("Internal error: ") + e.what());
  } catch (...) {
    call.resolver.reject_message("Internal error: unexpected failure");
  }
}

template <auto Body, class... K>
CommandSpec make(std::string_view name, Mode mode, K... keys) {
  using Sig = BodySig<std::remove_cv_t<decltype(Body)>>;
  using S = Split<typename Sig::Params>;
  static_assert(sizeof...(K) == S::kArity, "one key per argument");
  CommandSpec spec;
  spec.name = name;
  spec.mode = mode;
  spec.needs_state = S::kNeedsState;
  std::string_view key_list[] = {std::string_view(keys)..., std::string_view()};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (spec.args.push_back([&] {
       using A = std::tuple_element_t<I, typename S::Args>;
       ArgInfo info = KindOf<A>::get();
       info.key = key_list[I];
       info.type = ts_type<A>(spec.records, Role::kArgs);
       return info;
     }()),
     ...);
  }(std::make_index_sequence<S::kArity>{});
  spec.result = ts_type<typename Sig::Value>(spec.records, Role::kResult);
  spec.run = &run<Body>;
  return spec;
}

template <auto Body, class... K>
CommandSpec sync(std::string_view name, K... keys) {
  return make<Body>(name, Mode::kSync, keys...);
}
template <auto Body, class... K>
CommandSpec async(std::string_view name, K... keys) {
  return make<Body>(name, Mode::kAsync, keys...);
}

// The rows of one command group: each call opens a span named like the
// command under the group's log target around the function's run.
struct Group {
  std::string_view log_target;

  template <auto Body, class... K>
  CommandSpec sync(std::string_view name, K... keys) const {
    check<Body>();
    return in_group(make<Body>(name, Mode::kSync, keys...));
  }
  template <auto Body, class... K>
  CommandSpec async(std::string_view name, K... keys) const {
    check<Body>();
    return in_group(make<Body>(name, Mode::kAsync, keys...));
  }

 private:
  template <auto Body>
  static constexpr void check() {
    using Sig = BodySig<std::remove_cv_t<decltype(Body)>>;
    static_assert(Split<typename Sig::Params>::kContext != Context::kState,
                  "a body taking the state opens its own span: bind it with the plain sync<>/async<>");
  }
  CommandSpec in_group(CommandSpec spec) const {
    spec.log_target = log_target;
    return spec;
  }
};

}  // namespace quillora::commands::binding
