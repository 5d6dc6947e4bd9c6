// Named boundaries between the steps of a conversion, where the test binary
// can stop or disturb a run (a crash, a damaged copy). In the program itself
// the hook is an empty function; the test binary links its own definition in
// place of it, so no fault can be injected outside tests.
#pragma once

#include <filesystem>
#include <string_view>

#include "db/database.h"
#include "services/session/conversion/paths.h"

namespace quillora::services::conversion {

enum class FaultPoint {
  kDebrisMovedAside,     // conversion step 4 done
  kSourceCheckpointed,   // step 5
  kCopyKeyFileCreated,   // step 6
  kCopyExported,         // step 7
  kCopyRewrapped,        // step 9, before verification
  kCopyVerified,         // step 10
  kInstallCheckpointed,  // installation step 1
  kLedgerKeyFileAside,   // installation step 2
  kKeyFileInstalled,     // installation step 3
  kMarkerWritten,        // installation step 4
  kLedgerMovedAside,     // finish step 2
  kCopyInstalled,        // finish step 5
  kMarkerRemoved,        // finish step 6
};

std::string_view fault_point_name(FaultPoint point);

// What a hook may look at: the files of this run, and the copy's file key
// once it exists (null before).
struct FaultContext {
  const MigrationPaths& paths;
  const db::FileKey* file_key;
};

}  // namespace quillora::services::conversion

// Called at every boundary. Weak and empty here; defined by the test binary.
void quillora_conversion_fault_point(quillora::services::conversion::FaultPoint point,
                                     const quillora::services::conversion::FaultContext& context);
