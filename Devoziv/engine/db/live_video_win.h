#pragma once
// The live video window's persistent colours; the window and the drawing are transient.

#include "engine/db/live_video_component.h"

class LiveVideoWin : public PtObject {
    PT_CLASS(LiveVideoWin, 183)
public:
    // The overlay components (LVWC_*); only the first three have a stored colour.
    enum Component : int32_t { SearchWin = 0, TeachWin = 1, CrossPointer = 2, AxesDisplay = 3 };

    LiveVideoWin() = default;
    explicit LiveVideoWin(DbCtor t) : PtObject(t) {}

    // Copies the colour into the component's member and stores the window (mode 3);
    // another component changes nothing. Returns the store's result, or 0 for no change.
    int setComponentColor(int32_t component, uint8_t red, uint8_t green, uint8_t blue);

    LiveVideoComponent m_searchWin;     // embedded
    LiveVideoComponent m_teachWin;      // embedded
    LiveVideoComponent m_crossPointer;  // embedded
};

using LiveVideoWinAllSet = PtAllSetOf<LiveVideoWin>;

using LiveVideoWinQuery = PtQueryOf<LiveVideoWin>;
