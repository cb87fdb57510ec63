#pragma once
// The type library's enumerations (Units, SeverityLevel and the rest) for the engine.
#include "com/devoziv_lib.h"
