#include "engine/db/carriers.h"

#include "engine/db/restore_database.h"
#include "engine/db/site_parameter.h"

PT_REGISTER_CLASS(ReelFeederCarrier, DieCarrier, 142, 3)
    .Double(&ReelFeederCarrier::m_cavityLength)
    .Double(&ReelFeederCarrier::m_cavityWidth)
    .Ref<CarrierSite>(&ReelFeederCarrier::m_site);

PT_REGISTER_CLASS(WorkholderCarrier, DieCarrier, 216, 0)
    .Double(&WorkholderCarrier::m_cavityLength)
    .Double(&WorkholderCarrier::m_cavityWidth)
    .Ref<CarrierSite>(&WorkholderCarrier::m_site);

PT_REGISTER_CLASS(WaffleCarrier, MatrixCarrier, 143, 3)
    .Double(&WaffleCarrier::m_cavityLength)
    .Double(&WaffleCarrier::m_cavityWidth);

PT_REGISTER_CLASS(GelPackCarrier, MatrixCarrier, 144, 4)
    .Double(&GelPackCarrier::m_value0)
    .Double(&GelPackCarrier::m_value1)
    .Double(&GelPackCarrier::m_cavityLength)
    .Double(&GelPackCarrier::m_cavityWidth);

PT_REGISTER_CLASS(GridCarrier, MatrixCarrier, 219, 6)
    .QueryOffset(13)
    .Double(&GridCarrier::m_value0)
    .Double(&GridCarrier::m_value1)
    .Double(&GridCarrier::m_cavityLength)
    .Double(&GridCarrier::m_cavityWidth)
    .Ref(&GridCarrier::m_site);

namespace {
// Dice are counted row by row: index = row * columns + column.
bool cell(MatrixCarrier& carrier, int32_t index, int32_t& column, int32_t& row)
{
    int32_t columns = carrier.getColumns(), rows = carrier.getRows();
    if (columns <= 0 || rows <= 0 || index < 0)
        return false;
    column = index % columns;
    row = (index / columns) % rows;
    return true;
}
}  // namespace

// A concrete carrier read from the database is reset and its parameter list completed,
// except while a restore copies it: then it stays as the backup holds it.
void SingleCavityCarrier::Activate()
{
    PtObject::Activate();
    if (restoreInProgress())
        return;
    resetTransient();
    buildParams();
}

void WaffleCarrier::Activate()
{
    PtObject::Activate();
    if (restoreInProgress())
        return;
    resetTransient();
    buildParams();
}

void GelPackCarrier::Activate()
{
    PtObject::Activate();
    if (restoreInProgress())
        return;
    resetTransient();
    buildParams();
}

void GridCarrier::Activate()
{
    PtObject::Activate();
    if (restoreInProgress())
        return;
    resetTransient();
    buildParams();
}

double SingleCavityCarrier::getDieX(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return x;
}

double SingleCavityCarrier::getDieY(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return y;
}

void SingleCavityCarrier::getDiePosition(int32_t, double& x, double& y)
{
    positionInCavity(m_cavityLength, m_cavityWidth, x, y);
}

double WaffleCarrier::getDieX(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return x;
}

double WaffleCarrier::getDieY(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return y;
}

void WaffleCarrier::getDiePosition(int32_t index, double& x, double& y)
{
    int32_t c = 0, r = 0;
    if (!cell(*this, index, c, r) || !positionInCavity(m_cavityLength, m_cavityWidth, x, y)) {
        x = 0;
        y = 0;
        return;
    }
    x += c * m_xPitch;
    y += r * m_yPitch;
}

double GelPackCarrier::getDieX(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return x;
}

double GelPackCarrier::getDieY(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return y;
}

void GelPackCarrier::getDiePosition(int32_t index, double& x, double& y)
{
    int32_t c = 0, r = 0;
    double w = 0, h = 0;
    x = 0;
    y = 0;
    if (!cell(*this, index, c, r) || !getDieSize(w, h))
        return;
    x = c * m_xPitch + w / 2;
    y = r * m_yPitch + h / 2;
}
