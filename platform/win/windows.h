#pragma once
// Every Windows-like call of the runtime in one include.

#include "win/clock.h"
#include "win/files.h"
#include "win/notify.h"
#include "win/paths.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/timescale.h"
#include "win/types.h"
