/*
 * Turns the open ledger into the transfer document by two paths that run the same SELECT texts.
 * One fills a record for each row through RowReader and answers the lists in memory; the other has
 * DocumentStreamer walk an empty root while RowEncoder writes each row straight into a JSON
 * buffer. Both take columns by position, so the column lists, the order of the statements and the
 * order of the fields() calls must change together. Each path runs inside one transaction, and a
 * value of the wrong type is thrown by the row and caught in the row loop.
 */
#include "services/export/transfer_file/transfer_export.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "db/connection.h"
#include "db/row.h"
#include "platform/text.h"
#include "services/export/transfer_file/transfer_json.h"

namespace quillora::services::transfer_file {
namespace {

// A row is pending only when all three tests hold, so an imported row that is already cleared
// still travels. The statement using this text must name transactions as t.
constexpr std::string_view kNotPending =
    "NOT (t.source = 'imported' AND t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL)";

// Reads one row into a record, column i into field i.
class RowReader {
 public:
  explicit RowReader(db::Row row) : row_(row) {}

  // The key is ignored: the call order alone picks the column. A field added to a record without
  // its column in the SELECT shifts each later read by one.
  template <class T>
  void required(const char*, T& value) {
    read(column_++, value);
  }
  template <class T>
  void optional(const char*, std::optional<T>& value) {
    // Counted before the null test, so a null value uses up its column too.
    const int i = column_++;
    if (row_.is_null(i)) {
      value.reset();
    } else {
      // emplace puts an empty value in place first, and the overload for its type then fills it.
      read(i, value.emplace());
    }
  }
  // The fallback is for a key absent from a document. A SELECT yields its column in each row, so
  // the value is read as a required one and a NULL is not replaced by the default.
  template <class T, class D>
  void defaulted(const char* key, T& value, const D&) {
    required(key, value);
  }

 private:
  // The type of the record's field picks the overload, and with it the type the column must hold.
  void read(int i, std::int64_t& v) { v = row_.get<std::int64_t>(i); }
  void read(int i, double& v) { v = row_.get<double>(i); }
  void read(int i, bool& v) { v = row_.get<bool>(i); }
  void read(int i, std::string& v) {
    v = row_.get<std::string>(i);
    // SQLite does not check that stored text is UTF-8, so it is tested before it can reach the
    // document.
    if (!platform::is_valid_utf8(v)) {
      throw db::ConversionError("Invalid column type Text at index: " + std::to_string(i) + ", not valid UTF-8");
    }
  }

  db::Row row_;
  int column_ = 0;
};

// Appends `,"key":` (the comma only when `after` a value) in one step: a key
// is written for every field of every row. Keys are the records' own fixed
// names, short and in need of no escape.
void append_key(std::string& out, std::string_view key, bool after) {
  // Holds a key of up to 60 bytes besides the comma, two quotes and colon, and the copy does not
  // test the length. The longest key of the records, recurringSuggestionDismissals, has 29.
  char buf[64];
  std::size_t n = 0;
  if (after) buf[n++] = ',';
  buf[n++] = '"';
  std::memcpy(buf + n, key.data(), key.size());
  n += key.size();
  buf[n++] = '"';
  buf[n++] = ':';
  out.append(buf, n);
}

// Writes one row as the record R's JSON object, column i as field i, read
// as strictly as RowReader reads it; the texts straight from the row.
class RowEncoder {
 public:
  RowEncoder(db::Row row, std::string& out) : row_(row), out_(out) {}

  // The blank record lends only its sequence of keys and types. Its values are neither read nor
  // changed, so one instance serves all rows of a list.
  template <class R>
  void record(R& blank) {
    out_ += '{';
    blank.fields(*this);
    out_ += '}';
  }

  template <class T>
  void required(const char* key, T&) {
    name(key);
    write<T>(column_++);
  }
  template <class T>
  void optional(const char* key, std::optional<T>&) {
    // The key is written for a null too, so each object of a list has the same keys.
    name(key);
    const int i = column_++;
    if (row_.is_null(i)) {
      out_ += "null";
    } else {
      write<T>(i);
    }
  }
  template <class T, class D>
  void defaulted(const char* key, T& value, const D&) {
    required(key, value);
  }

 private:
  // Must run before column_ moves on: only the field at column 0 goes without a comma.
  void name(const char* key) { append_key(out_, key, column_ > 0); }

  template <class T>
  void write(int i) {
    // Chosen at compile time from the field's type; a record field of a type not listed here stops
    // the build at the static_assert.
    if constexpr (std::is_same_v<T, std::int64_t>) {
      append_int(out_, row_.get<std::int64_t>(i));
    } else if constexpr (std::is_same_v<T, double>) {
      append_double(out_, row_.get<double>(i));
    } else if constexpr (std::is_same_v<T, bool>) {
      out_ += row_.get<bool>(i) ? "true" : "false";
    } else {
      static_assert(std::is_same_v<T, std::string>);
      // A view avoids copying the text. It is used up before the statement steps again, after
      // which SQLite may release the bytes.
      const std::string_view text = row_.get<std::string_view>(i);
      if (!platform::is_valid_utf8(text)) {
        throw db::ConversionError("Invalid column type Text at index: " + std::to_string(i) + ", not valid UTF-8");
      }
      append_text(out_, text);
    }
  }

  db::Row row_;
  std::string& out_;
  int column_ = 0;
};

// Walks the root's description: its three values as the encoder writes
// them, each list from its statement, row by row. The first failure stops
// it and is kept; the counts are the rows of each list, in file order.
class DocumentStreamer {
 public:
  DocumentStreamer(db::Connection& conn, const DocumentSink& sink) : conn_(conn), sink_(sink) {
    // The size is tested after a row is written, so the buffer can pass kChunk by that row; the
    // extra 64 KiB takes it without a reallocation unless the row is longer.
    out_.reserve(kChunk + 64 * 1024);
  }

  // fields() cannot return early, so after a failure the walk still adds keys and brackets in
  // memory, but list() runs no further statement. The kept error is then answered and the buffer,
  // perhaps ending in half a row, is not sent. On success the last sink call passes what remains,
  // which is the whole document if no list filled a chunk.
  Result<void> run(TransferFile& root) {
    out_ += '{';
    root.fields(*this);
    out_ += '}';
    if (failure_) return *failure_;
    return sink_(out_);
  }
  const std::vector<std::int64_t>& counts() const { return counts_; }

  template <class T>
  void required(const char* key, T& value) {
    name(key);
    if constexpr (std::is_same_v<T, std::string>) {
      append_text(out_, value);
    } else {
      append_int(out_, value);
    }
  }
  template <class T, class D>
  void defaulted(const char* key, T& value, const D&) {
    required(key, value);
  }
  // The vector lends only its record type. The number of lists met so far is the index of the
  // statement: accounts, the second list, finds one count already there and takes statement 1.
  template <class R>
  void list(const char* key, std::vector<R>&) {
    name(key);
    out_ += '[';
    const std::size_t index = counts_.size();
    // Pushed before streaming, since stream() counts through a reference to this entry; nothing is
    // pushed while it runs.
    counts_.push_back(0);
    if (!failure_) {
      if (auto done = stream<R>(transfer_statements()[index], counts_.back()); !done.ok()) failure_ = done.error();
    }
    out_ += ']';
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  // first_ concerns the root object alone. Commas between rows come from the row count, those
  // inside a row from the column number.
  void name(const char* key) {
    append_key(out_, key, !first_);
    first_ = false;
  }

  template <class R>
  Result<void> stream(const std::string& sql, std::int64_t& rows) {
    db::Statement st = QTRY(conn_.prepare(sql));
    QTRY(st.bind({}));
    R blank;
    for (;;) {
      const bool has_row = QTRY(st.step());
      if (!has_row) return {};
      // The count before this row decides: 0 for the first row writes no comma, 1 for the second
      // writes one.
      if (rows++ > 0) out_ += ',';
      try {
        RowEncoder(st.row(), out_).record(blank);
      } catch (const db::ConversionError& e) {
        return AppError::database(e.what(), 20 /* SQLITE_MISMATCH */, error::DbErrorKind::kConversion);
      }
      // Tested between rows, so a part handed over here ends with a complete row. Rows left below
      // the limit wait in the buffer for a later list or the final call in run().
      if (out_.size() >= kChunk) {
        QTRY(sink_(out_));
        out_.clear();
      }
    }
  }

  db::Connection& conn_;
  // Kept by reference, so the sink must outlive the streamer.
  const DocumentSink& sink_;
  std::string out_;
  bool first_ = true;
  std::vector<std::int64_t> counts_;
  // Set by the first failing list; later lists see it and are skipped.
  std::optional<AppError> failure_;
};

// Runs one statement and appends a record only after all its columns were read. The table name
// serves the count alone; the statement decides which rows arrive.
template <class R>
Result<void> read_list(db::Connection& conn, std::string_view table, const std::string& sql, std::vector<R>& out) {
  // Growing a vector of wide records moves every one of them again at each
  // doubling; the table's row count bounds the list.
  const std::int64_t rows = QTRY(conn.query_row("SELECT count(*) FROM " + std::string(table), {},
                                                [](const db::Row& r) { return r.get<std::int64_t>(0); }));
  // The count takes in pending imports and their split lines, which the statement then leaves out,
  // so the reserve may be larger than the list.
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)));
  db::Statement st = QTRY(conn.prepare(sql));
  QTRY(st.bind({}));
  for (;;) {
    const bool has_row = QTRY(st.step());
    if (!has_row) return {};
    R record;
    // Database calls answer with a Result but a column of the wrong type throws; the catch turns
    // it into the same kind of answer.
    try {
      RowReader reader(st.row());
      record.fields(reader);
    } catch (const db::ConversionError& e) {
      return AppError::database(e.what(), 20 /* SQLITE_MISMATCH */, error::DbErrorKind::kConversion);
    }
    out.push_back(std::move(record));
  }
}

std::string join(const std::vector<std::string_view>& columns, std::string_view prefix = "") {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ", ";
    out += prefix;
    out += columns[i];
  }
  return out;
}

// The id may be sorted by without being selected, as for budgets and holdings, so each table read
// this way needs an id column.
std::string plain_select(const CarriedTable& t) {
  return "SELECT " + join(t.columns) + " FROM " + std::string(t.table) + " ORDER BY id";
}

}  // namespace

// Places in this list are used as numbers elsewhere: 3 and 4 get their own statements, the
// collecting path pairs each entry with a list, and the summary picks its counts by place. A table
// put in the middle moves them all.
const std::vector<CarriedTable>& carried_tables() {
  static const std::vector<CarriedTable> tables = {
      {"account_groups", {"id", "name", "sort_order"}},
      {"accounts",
       {"id", "name", "account_type", "institution", "account_number_masked", "credit_limit", "is_active",
        "sort_order", "cost_basis_method", "auto_add_imports", "group_id"}},
      {"categories",
       {"id", "name", "parent_id", "category_type", "category_group", "icon", "color", "tax_relevant", "is_active"}},
      {"transactions",
       {"id", "account_id", "date", "payee", "category_id", "memo", "amount", "check_number", "status", "source",
        "bank_transaction_id", "recurring_bill_id", "transfer_transaction_id", "transfer_account_name",
        "raw_bank_description", "has_splits"}},
      {"transaction_splits",
       {"transaction_id", "category_id", "amount", "memo", "sort_order", "transfer_transaction_id",
        "transfer_account_name"}},
      {"investment_transactions",
       {"account_id", "date", "txn_type", "symbol", "shares", "price", "fee", "amount", "memo",
        "linked_transaction_id"}},
      {"holdings",
       {"account_id", "symbol", "description", "shares", "price", "market_value", "price_as_of", "source",
        "cost_basis"}},
      {"budgets", {"category_id", "month", "amount"}},
      {"recurring_bills",
       {"id", "account_id", "payee", "category_id", "memo", "amount", "frequency", "interval_count", "start_date",
        "end_date", "next_due_date", "day_of_month", "day_of_week", "auto_enter", "auto_enter_days_ahead",
        "remind_days_ahead", "is_active", "is_transfer", "transfer_to_account_id"}},
      {"recurring_bill_overrides",
       {"recurring_bill_id", "occurrence_date", "amount", "payee", "memo", "is_skipped", "is_dismissed",
        "entered_transaction_id"}},
      {"recurring_suggestion_dismissals", {"account_id", "payee_lower", "dismissed_at"}},
      {"payee_rules", {"match_pattern", "match_type", "canonical_payee", "category_id", "priority", "is_auto"}},
      {"savings_goals", {"name", "account_id", "target_amount", "target_date"}},
      {"loan_terms",
       {"account_id", "annual_rate_pct", "payment_amount", "payment_day_of_month", "interest_category_id",
        "original_amount", "start_date"}},
      {"check_ref_types", {"account_id", "label", "sort_order", "is_builtin"}},
      {"balance_snapshots", {"account_id", "date", "balance"}},
  };
  return tables;
}

const std::vector<std::string>& transfer_statements() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> out;
    // Entries 3 and 4 are replaced below, so a new column of transactions or transaction_splits
    // must go into those texts as well as into the carried columns.
    for (const CarriedTable& t : carried_tables()) out.push_back(plain_select(t));
    // A transfer names its peer's current account; the peer is looked up among
    // all rows, pending imports included.
    out[3] =
        "SELECT t.id, t.account_id, t.date, t.payee, t.category_id, t.memo, t.amount, t.check_number, t.status, "
        "t.source, t.bank_transaction_id, t.recurring_bill_id, t.transfer_transaction_id, "
        "COALESCE(pa.name, t.transfer_account_name) AS transfer_account_name, t.raw_bank_description, t.has_splits "
        "FROM transactions t LEFT JOIN transactions p ON p.id = t.transfer_transaction_id "
        "LEFT JOIN accounts pa ON pa.id = p.account_id WHERE " +
        std::string(kNotPending) + " ORDER BY t.id";
    // The inner join on t drops the lines of pending imports along with their owner. The peer's
    // account name is found as above, with the stored name as fallback, and the id settles the
    // order of lines with equal sort_order.
    out[4] =
        "SELECT s.transaction_id, s.category_id, s.amount, s.memo, s.sort_order, s.transfer_transaction_id, "
        "COALESCE(ma.name, s.transfer_account_name) AS transfer_account_name FROM transaction_splits s "
        "JOIN transactions t ON t.id = s.transaction_id LEFT JOIN transactions m ON m.id = s.transfer_transaction_id "
        "LEFT JOIN accounts ma ON ma.id = m.account_id WHERE " +
        std::string(kNotPending) + " ORDER BY s.transaction_id, s.sort_order, s.id";
    return out;
  }();
  return statements;
}

Result<TransferFile> collect_transfer_file(db::Connection& conn) {
  const auto& sql = transfer_statements();
  const auto& tables = carried_tables();
  return conn.transaction([&](db::Connection& c) -> Result<TransferFile> {
    TransferFile f;
    f.format = kFormat;
    f.version = kVersion;
    f.source = "desktop";
    // The table, the statement and the list of each line must belong together. read_list takes any
    // record type, so a wrong pairing would still compile.
    QTRY(read_list(c, tables[0].table, sql[0], f.account_groups));
    QTRY(read_list(c, tables[1].table, sql[1], f.accounts));
    QTRY(read_list(c, tables[2].table, sql[2], f.categories));
    QTRY(read_list(c, tables[3].table, sql[3], f.transactions));
    QTRY(read_list(c, tables[4].table, sql[4], f.transaction_splits));
    QTRY(read_list(c, tables[5].table, sql[5], f.investment_transactions));
    QTRY(read_list(c, tables[6].table, sql[6], f.holdings));
    QTRY(read_list(c, tables[7].table, sql[7], f.budgets));
    QTRY(read_list(c, tables[8].table, sql[8], f.recurring_bills));
    QTRY(read_list(c, tables[9].table, sql[9], f.recurring_bill_overrides));
    QTRY(read_list(c, tables[10].table, sql[10], f.recurring_suggestion_dismissals));
    QTRY(read_list(c, tables[11].table, sql[11], f.payee_rules));
    QTRY(read_list(c, tables[12].table, sql[12], f.savings_goals));
    QTRY(read_list(c, tables[13].table, sql[13], f.loan_terms));
    QTRY(read_list(c, tables[14].table, sql[14], f.check_ref_types));
    QTRY(read_list(c, tables[15].table, sql[15], f.balance_snapshots));
    return f;
  });
}

// The sink is called while the transaction is open, so the time it takes lengthens the
// transaction.
Result<TransferImportSummary> write_transfer_file(db::Connection& conn, const DocumentSink& sink) {
  return conn.transaction([&](db::Connection& c) -> Result<TransferImportSummary> {
    // Its lists stay empty: they give the streamer their keys and record types only.
    TransferFile root;
    root.format = kFormat;
    root.version = kVersion;
    root.source = "desktop";
    DocumentStreamer streamer(c, sink);
    QTRY(streamer.run(root));
    // The counted lists, by their places in the file (accounts 1, categories
    // 2, transactions 3, ...), in the summary's order.
    const std::vector<std::int64_t>& n = streamer.counts();
    // The nine are plain integers, so a swapped index would compile and show only as a wrong
    // number. Categories, n[2], stand fifth.
    return TransferImportSummary{n[1], n[3], n[5], n[6], n[2], n[7], n[8], n[11], n[12]};
  });
}

}  // namespace quillora::services::transfer_file
