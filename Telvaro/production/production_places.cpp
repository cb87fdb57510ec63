/*
 * Holds one unowned pointer to the main window's calls, null until it is set.
 */
#include "production/production_places.h"

namespace telvaro::production {

namespace {
ProductionWindow* g_window = nullptr;
}  // namespace

void setProductionWindow(ProductionWindow* window)
{
    g_window = window;
}

ProductionWindow* productionWindow()
{
    return g_window;
}

}  // namespace telvaro::production
