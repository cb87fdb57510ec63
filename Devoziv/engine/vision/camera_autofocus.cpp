// The autofocus's two passes and the focus search's hook.

#include "engine/vision/camera_autofocus.h"

#include "engine/db/camera.h"
#include "engine/devices/axes/axis.h"

int AutoFocus::run()
{
    if (!m_axis || !m_camera) return 0;
    const MId system = m_camera->getMilId(BasicCamera::MIL_SYSTEM);
    const MId digitizer = m_camera->getMilId(BasicCamera::MIL_DIGITIZER);
    if (!digitizer) return 0;
    MInt width = 0, height = 0, bands = 0;
    MdigInquire(digitizer, M_SOURCE_SIZE_X, &width);
    MdigInquire(digitizer, M_SOURCE_SIZE_Y, &height);
    MdigInquire(digitizer, M_SIZE_BAND, &bands);
    MId work = M_NULL;
    MbufAllocColor(system, bands, width, height, 8 + M_UNSIGNED, M_IMAGE + M_GRAB + M_PROC, &work);
    if (!work) return 0;
    MbufClear(work, 0);
    m_camera->StartContinuous();
    pass(digitizer, work, kCoarseStep, M_FOCUS_GLOBAL);
    // grabSingle in the hook leaves continuous grabbing stopped, so it is started again before the
    // fine pass and once more at the end.
    m_camera->StartContinuous();
    // The fine pass begins where the coarse one left the axis, because pass reads the axis
    // position afresh.
    pass(digitizer, work, kFineStep, M_FOCUS_LOCAL);
    MbufFree(work);
    m_camera->StartContinuous();
    return 1;
}

int AutoFocus::pass(MId digitizer, MId work, double step, MInt operation)
{
    // Set before the search starts: moveCallback multiplies every position by it.
    m_step = step;
    // The search counts in whole steps, truncated. With the axis at 7.3 mm and a step of 2.0,
    // start is 3, which moveCallback turns into 6.0 mm; a travel of 25 mm gives a maximum of 12.
    const MInt start = static_cast<MInt>(m_axis->curPosGet() / step);
    const MInt maximum = static_cast<MInt>(m_axis->travelGet() / step);
    MInt result = 0;  // not read: the axis stays where the last position moved it
    return static_cast<int>(MdigFocus(digitizer, work, M_DEFAULT, &AutoFocus::moveCallback, this, 0, start, maximum,
                                      M_DEFAULT, operation, &result));
}

MInt AutoFocus::moveCallback(MInt hookType, MInt position, void* record)
{
    if (hookType != M_FOCUS_MOVE && hookType != M_FOCUS_BEST) return 0;
    auto* self = static_cast<AutoFocus*>(record);
    if (!self) return 0;
    self->m_camera->grabSingle();
    self->m_axis->absMove(position * self->m_step);
    self->m_axis->wt(kMoveWaitMs);  // also after a refused move: the axis may still be running
    return 0;
}
