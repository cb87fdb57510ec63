// The bonder's wafer coordinates (table and head positions combined) and its copies of a
// die's dispense set or stamping shape onto another die for the recipe editor.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"

Bonder::WaferFrame Bonder::currentWaferFrame()
{
    WaferFrame frame;
    if (WaferDevice* table = m_waferDevice) {
        frame.tableX = table->getCurPosX();
        frame.tableY = table->getCurPosY();
    }
    if (BHead* head = m_head) {
        if (linAx* x = head->getXAxis())
            frame.headX = x->curPosGet();
        if (linAx* y = head->getYAxis())
            frame.headY = y->curPosGet();
    }
    return frame;
}

void Bonder::calcWaferXY(double& x, double& y)
{
    const WaferFrame frame = currentWaferFrame();
    const double wantedX = x;
    const double wantedY = y;
    x = frame.tableXFor(wantedX);
    y = frame.tableYFor(wantedY);
}

bool Bonder::createDispenseSetFrom(const PtString& sourceDie, const PtString& sourceSet,
                                   const PtString& destinationDie, const PtString& destinationSet)
{
    if (sourceDie == destinationDie && sourceSet == destinationSet)
        return false;
    Die* from = getDieByName(sourceDie);
    Die* to = getDieByName(destinationDie);
    if (!from || !to)
        return false;
    DispenseSet* source = from->getDispenseSetByName(sourceSet);
    if (!source)
        return false;
    // The copy is made before the old set goes: the source may be on the same die.
    auto* copy = new DispenseSet(destinationSet, *source);
    source->Forget();
    copy->Remember();
    // Replaced by its name: another set of the same tip and paste stays.
    to->deleteDispenseSetByName(destinationSet);
    const bool added = to->addDispenseSet(copy) == 1;
    if (added) {
        copy->Store(3);  // the die stores its sets only, not their shapes
    } else {
        if (DispenseShape* shape = copy->m_shape; shape && shape->GetBase())
            shape->Delete(1);  // the copy's own shape, bound at once
    }
    copy->Forget();
    return added;
}

bool Bonder::createStampShapeFrom(const PtString& sourceDie, const PtString& destinationDie)
{
    if (sourceDie == destinationDie)
        return false;
    Die* from = getDieByName(sourceDie);
    Die* to = getDieByName(destinationDie);
    if (!from || !to)
        return false;
    DispenseShape* shape = from->getStampingShape();
    if (!shape)
        return false;
    auto* copy = new DispenseShape(*shape);
    shape->Forget();
    copy->Remember();
    const int stored = to->putrefStampingShape(copy);
    copy->Forget();
    return stored == 0;
}
