#pragma once
// Autofocus: moves a focus axis while the imaging library's focus search judges the
// camera's pictures, in a coarse pass of 2.0 mm steps and a fine pass of 0.1 mm steps
// around where the coarse one left the axis. Runs on its caller's thread (the head's
// worker); the library calls moveCallback for every position it tries.
//
//     AutoFocus(focusAxis, dlc).run();   // the axis ends where the last position moved it

#include "imaging/imaging.h"

class linAx;
class BasicCamera;

class AutoFocus {
public:
    static constexpr double kCoarseStep = 2.0;
    static constexpr double kFineStep = 0.1;
    static constexpr int32_t kMoveWaitMs = 100000;

    AutoFocus(linAx* axis, BasicCamera* camera) : m_axis(axis), m_camera(camera) {}

    // 1 when both passes ran; 0 without an axis, a camera, its digitizer or a work image
    // (nothing moved then).
    int run();
    // The focus search's hook: for M_FOCUS_MOVE and M_FOCUS_BEST, a single grab, then the
    // axis to position * step and a wait for it; other hook types do nothing. Returns 0.
    static MInt moveCallback(MInt hookType, MInt position, void* record);
    double step() const { return m_step; }

private:
    int pass(MId digitizer, MId work, double step, MInt operation);

    linAx* m_axis;
    BasicCamera* m_camera;
    double m_step = 0.0;
};
