#include "programming/select_dlg.h"

#include <gtest/gtest.h>
