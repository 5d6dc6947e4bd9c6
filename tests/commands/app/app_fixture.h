// An application state over a fresh data directory, for the ledger commands.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "error/result.h"
#include "state/app_state.h"
#include "support/result_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::testing {

class AppCommandTest : public ::testing::Test {
 protected:
  TempDir data_dir;
  ScopedEnv data_env{"QUILLORA_DATA_DIR", data_dir.path().c_str()};
  TempDir ledgers;
  std::filesystem::path ledger = ledgers / "ledger.db";
  state::AppState state;
};

}  // namespace quillora::testing
