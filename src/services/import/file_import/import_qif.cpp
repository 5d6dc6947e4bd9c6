#include "services/import/file_import/import_qif.h"

namespace quillora::services::file_import {
namespace {

const ParsedRowExtras kNoExtras{};

// 100,000 rows in one block under 32 MiB, which malloc keeps for the next
// parse instead of returning to the system (see the record's comment).
static_assert(sizeof(ParsedQifTransaction) <= 320);

}  // namespace

ParsedQifTransaction::ParsedQifTransaction(const ParsedQifTransaction& other)
    : date(other.date),
      amount(other.amount),
      payee(other.payee),
      memo(other.memo),
      category(other.category),
      check_number(other.check_number),
      cleared(other.cleared),
      is_transfer(other.is_transfer),
      splits(other.splits),
      extras_(other.extras_ ? std::make_unique<ParsedRowExtras>(*other.extras_) : nullptr) {}

ParsedQifTransaction& ParsedQifTransaction::operator=(const ParsedQifTransaction& other) {
  if (this != &other) *this = ParsedQifTransaction(other);
  return *this;
}

const ParsedRowExtras& ParsedQifTransaction::extras() const { return extras_ ? *extras_ : kNoExtras; }

ParsedRowExtras& ParsedQifTransaction::edit_extras() {
  if (!extras_) extras_ = std::make_unique<ParsedRowExtras>();
  return *extras_;
}

}  // namespace quillora::services::file_import
