/*
 * Supplies readable names for the fault points and the empty default for the hook that runs
 * between conversion steps.
 */
#include "services/session/conversion/fault_points.h"

namespace quillora::services::conversion {

std::string_view fault_point_name(FaultPoint point) {
  switch (point) {
    case FaultPoint::kDebrisMovedAside: return "debris moved aside";
    case FaultPoint::kSourceCheckpointed: return "source checkpointed";
    case FaultPoint::kCopyKeyFileCreated: return "copy key file created";
    case FaultPoint::kCopyExported: return "copy exported";
    case FaultPoint::kCopyRewrapped: return "copy rewrapped";
    case FaultPoint::kCopyVerified: return "copy verified";
    case FaultPoint::kInstallCheckpointed: return "install checkpointed";
    case FaultPoint::kLedgerKeyFileAside: return "ledger key file aside";
    case FaultPoint::kKeyFileInstalled: return "key file installed";
    case FaultPoint::kMarkerWritten: return "marker written";
    case FaultPoint::kLedgerMovedAside: return "ledger moved aside";
    case FaultPoint::kCopyInstalled: return "copy installed";
    case FaultPoint::kMarkerRemoved: return "marker removed";
  }
  // The switch has no default, so a compiler can warn when an enumerator is added without a name;
  // only a value outside the enumerators gets here.
  return "unknown";
}

}  // namespace quillora::services::conversion

// A weak definition gives way to an ordinary one at link time, with no duplicate symbol error.
__attribute__((weak)) void quillora_conversion_fault_point(quillora::services::conversion::FaultPoint,
                                                           const quillora::services::conversion::FaultContext&) {}
