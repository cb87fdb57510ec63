#include "engine/wizards/align_wizard.h"
