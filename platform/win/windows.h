#pragma once
// Every Windows-like call of the runtime in one include (the path mapping, which pulls
// in <filesystem>, is included on its own: win/paths.h).

#include "win/clock.h"
#include "win/files.h"
#include "win/notify.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/timescale.h"
#include "win/types.h"
