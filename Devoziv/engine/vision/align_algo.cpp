#include "engine/vision/align_algo.h"
