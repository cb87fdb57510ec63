#include "engine/wizards/verify_sites_wizard.h"
