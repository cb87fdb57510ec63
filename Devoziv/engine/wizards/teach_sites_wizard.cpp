#include "engine/wizards/teach_sites_wizard.h"
