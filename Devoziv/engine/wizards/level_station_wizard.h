#pragma once
// The levelling wizard of the work holder or the pick-up table: the operator jogs the
// pick-up tool above up to six points of the station, types each point's number, and the
// wizard touches the point and lists every measured point with its height, so that the
// station can be adjusted until the heights agree. Nothing is stored.
//
//     CLevelStation wizard(engine::assistant(), controller, engine::LOCATION_WORK_HOLDER);
//     int done = controller->runWizard(wizard);   // 1 on Finish, 0 after the abort page
//
// Next and Back on the list re-measure the next or the previous measured point; "Point"
// (the Cancel position) asks for a point number again. Finish ends the wizard without an
// event.

#include "engine/wizards/station_wizards.h"

#include <cstdint>
#include <string>

class CLevelStation : public CStationTeach {
public:
    enum State : int32_t { ST_START = 0, ST_SELECT_POINT = 1, ST_POINTS_SHOWN = 2 };
    static constexpr int32_t kStates = 4;
    static constexpr int32_t kPoints = 6;

    struct Point {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };

    // mode: engine::LOCATION_WORK_HOLDER (2) or engine::LOCATION_PICK_UP (1).
    CLevelStation(Assistant* assistant, AppController* controller, int32_t mode);

    // The point records (for the page's list); index 0 is point 1.
    const Point& point(int32_t index) const { return m_points[index]; }
    int32_t currentPoint() const { return m_current; }

private:
    int selectPoint();
    int measurePoint();
    int nextPoint();
    int previousPoint();
    // Moves over the current point, touches it again and shows the list.
    int remeasure();
    // Touches below the tool; on success the current point's Z. The error text otherwise.
    void measureCurrent();
    void showPoints();
    // The page again with every button shown.
    void showAllButtons();
    int done();
    bool measured(int32_t index) const;

    Point m_points[kPoints];
    int32_t m_current = 0;
    int32_t m_mode = 0;
    bool m_aborted = false;  // the abort page is up: its Finish ends the wizard as stopped
};
