// Kept for tests not yet moved to support/dispatch_fixture.h.
#pragma once

#include "support/dispatch_fixture.h"
