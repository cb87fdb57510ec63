#pragma once
// The live-video overlay: the search window, the teach window and the cross drawn over the
// camera picture, the six axis read-outs, and the mouse handling of the video surface
// (resize the windows symmetrically, paint teach marks, toggle a read-out, double-click to
// move the clicked point to the centre). Only the three colours are stored; one object per
// database, loaded once per process (getInstance).
//
//     LiveVideoWin* w = LiveVideoWin::getInstance(surface);   // held for the caller
//     w->attachCamera(camera);                                  // the camera's grab does it
//     w->displayAxisCoord(AX_X, 12.5);

#include "engine/db/live_video_component.h"

#include <cstdint>
#include <memory>
#include <string>

class BasicCamera;
struct ILiveVideoWin;

class LiveVideoWin : public PtObject {
    PT_CLASS(LiveVideoWin, 183)
public:
    // The overlay components (LVWC_*); only the first three have a stored colour.
    enum Component : int32_t { SearchWin = 0, TeachWin = 1, CrossPointer = 2, AxesDisplay = 3 };
    // Cursor kinds, in the order they are loaded.
    enum Cursor : int32_t { ARROW, SIZE_ALL, SIZE_NS, SIZE_WE, SIZE_NESW, SIZE_NWSE, HAND, CROSS };

    struct Rect {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    LiveVideoWin();
    explicit LiveVideoWin(DbCtor t);
    ~LiveVideoWin() override;
    // Wrapper, drawing, right-button and painted flags cleared.
    void Activate() override;

    // The loaded overlay, held for the caller. When none is loaded and window is not 0: the
    // first stored one, else a new one stored in the main database; it becomes the loaded
    // one and initWindow(window) runs. Otherwise the loaded one (null when none).
    static LiveVideoWin* getInstance(int32_t window);
    // The loaded overlay, not held, or null.
    static LiveVideoWin* loaded();

    // Copies the colour into the component's member and stores the window (mode 3);
    // another component changes nothing. Returns the store's result, or 0 for no change.
    int setComponentColor(int32_t component, uint8_t red, uint8_t green, uint8_t blue);
    // The stored colour; (0, 0, 0) for any other component.
    void getComponentColor(int32_t component, uint8_t& red, uint8_t& green, uint8_t& blue);

    // Lays the windows and read-outs out for the surface, takes the axes and redraws;
    // installs the mouse procedure when vision is enabled.
    void initWindow(int32_t window);
    // The camera whose picture the overlay is drawn on (not held); takes its image scale
    // and redraws.
    void attachCamera(BasicCamera* camera);
    // Forgets the camera when it is the attached one (the camera is going).
    void detachCamera(BasicCamera* camera);
    BasicCamera* attachedCamera();
    void redraw();
    // The windows and the cross in the transparent colour.
    void eraseDrawings();

    void setSearchWindow(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void setTeachWindow(int32_t left, int32_t top, int32_t right, int32_t bottom);
    Rect searchWindow();
    Rect teachWindow();
    // The windows in image pixels (edge * scale + 0.5, truncated).
    Rect searchWindowInImage();
    Rect teachWindowInImage();

    // The read-out of an axis (AX_X .. AX_YPU); other axes have none and do nothing.
    void displayAxisCoord(int32_t axis, double value);
    Rect getAxisDisplayPosition(int32_t axis);
    // The text the read-out shows now, and whether it shows relative values.
    std::string axisDisplayText(int32_t axis);
    bool axisDisplayRelative(int32_t axis);

    int32_t getCurrentYAxis();
    void setCurrentYAxis(int32_t axis);
    void setDrawEnabled(bool enabled);
    int32_t cursorKind();
    bool isReady();
    // Cleared while a search runs, so that mouse messages are ignored; redraw sets it too.
    void setReady(bool ready);
    // A mask mark was painted into the teach window since the last resize started.
    bool isPainted();

    // One mouse message of the surface (also what the installed procedure runs).
    void handleMouse(uint32_t message, uint32_t keys, int32_t x, int32_t y);
    // Moves the axes so that the clicked point comes to the centre of the picture.
    void moveToClick(int32_t x, int32_t y);

    // The ILiveVideoWin wrapper with one added reference, made once.
    ILiveVideoWin* getProxy();

    LiveVideoComponent m_searchWin;     // embedded
    LiveVideoComponent m_teachWin;      // embedded
    LiveVideoComponent m_crossPointer;  // embedded

private:
    struct State;
    void redrawLocked();
    void redrawChanged(int rect, const Rect& previous);
    void dragResize(int32_t dx, int32_t dy);
    void paintMark(int32_t x, int32_t y);
    void showCursor(int32_t kind);
    void drawReadout(int index);
    void releaseDevices();
    std::unique_ptr<State> m_state;  // transient, under the cameras' imaging lock
};

// The hit kind of a point on a rectangle, with a tolerance of 5 pixels: corners 5 (left
// top), 6 (right top), 7 (left bottom), 8 (right bottom), edges 3 left, 4 right, 1 top,
// 2 bottom, 0 none.
int32_t liveVideoHitTest(const LiveVideoWin::Rect& r, int32_t x, int32_t y);

using LiveVideoWinAllSet = PtAllSetOf<LiveVideoWin>;

using LiveVideoWinQuery = PtQueryOf<LiveVideoWin>;
