#include "production/production_places.h"

namespace telvaro::production {

namespace {
ProductionWindow* g_window = nullptr;
PlaceRecorder& recorder()
{
    static PlaceRecorder r;
    return r;
}
}  // namespace

void setProductionWindow(ProductionWindow* window)
{
    g_window = window;
}

ProductionWindow* productionWindow()
{
    return g_window;
}

void setPlaceRecorder(PlaceRecorder r)
{
    recorder() = std::move(r);
}

void waiting(const std::string& call)
{
    if (recorder()) recorder()(call);
}

}  // namespace telvaro::production
