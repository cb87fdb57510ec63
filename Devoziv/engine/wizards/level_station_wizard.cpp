// The station levelling wizard: six points touched and listed.

#include "engine/wizards/level_station_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/operator/assistant.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// A point whose X and Y both lie closer to zero than this counts as not taken yet, so a fresh
// record at 0/0 needs no separate flag.
constexpr double kMeasuredAway = 0.0001;

using engine::positionOf;

// The typed point number as an index 0..5; anything else (out of range, not a number)
// is point 1.
int32_t pointIndex(const std::string& typed)
{
    int32_t n = 0;
    const char* first = typed.data();
    const char* last = first + typed.size();
    while (first != last && *first == ' ') ++first;
    // std::from_chars does not skip leading blanks, which is why the loop above does. It stops at
    // the first character that is no digit, so "3a" still gives 3.
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end == first)
        return 0;
    const int32_t index = n - 1;
    // "6" gives index 5; "0" gives -1 and "7" gives 6, and both fall back to 0, so the result can
    // index m_points directly.
    return index < 0 || index > 5 ? 0 : index;
}

}  // namespace

// The table below is the whole flow: a number is typed, measurePoint touches the point and shows
// the list, and Next or Back there stay on the list while another point is touched. Handlers that
// keep the wizard going return 1, done returns 0. The first Next is fired here, so the number page
// is prepared before the wizard is run.
CLevelStation::CLevelStation(Assistant* assistant, AppController* controller, int32_t mode)
    : CStationTeach(assistant, controller, kStates, nullptr, mode), m_mode(mode)
{
    setCell(ST_START, EV_NEXT, this, ST_SELECT_POINT, &CLevelStation::selectPoint, nullptr);
    setCell(ST_SELECT_POINT, EV_NEXT, this, ST_POINTS_SHOWN, &CLevelStation::measurePoint, nullptr);
    setCell(ST_SELECT_POINT, EV_FINISH, this, ST_START, &CLevelStation::done, nullptr);
    setCell(ST_POINTS_SHOWN, EV_NEXT, this, ST_POINTS_SHOWN, &CLevelStation::nextPoint, nullptr);
    setCell(ST_POINTS_SHOWN, EV_CANCEL, this, ST_SELECT_POINT, &CLevelStation::selectPoint, nullptr);
    setCell(ST_POINTS_SHOWN, EV_BACK, this, ST_POINTS_SHOWN, &CLevelStation::previousPoint, nullptr);
    setCell(ST_POINTS_SHOWN, EV_FINISH, this, ST_START, &CLevelStation::done, nullptr);
    setCell(3, EV_FINISH, this, ST_START, &CLevelStation::done, nullptr);
    fire(EV_NEXT);
}

bool CLevelStation::measured(int32_t index) const
{
    const Point& p = m_points[index];
    return std::fabs(p.x) >= kMeasuredAway || std::fabs(p.y) >= kMeasuredAway;
}

int CLevelStation::selectPoint()
{
    // Set afresh on each entry to this page, because done reads it to tell an abort from a normal
    // Finish. On abort the page setup below is skipped.
    m_aborted = !toolReady("Empty tool. Levelling aborted.", "Pickup tool holder sensor is off. Levelling aborted.");
    if (m_aborted)
        return 1;
    Assistant* a = assistant();
    if (!a)
        return 1;
    a->setHeader(m_mode == engine::LOCATION_WORK_HOLDER ? "WH Station Levelling" : "PU Station Levelling");
    a->showButton(AB_CANCEL, 0);
    a->showButton(AB_BACK, 0);
    a->showButton(AB_NEXT, 1);
    a->showButton(AB_FINISH, 1);
    // The button is hidden on this page; the caption is set ahead for the list page, where
    // showAllButtons brings it up.
    a->setButtonText(AB_CANCEL, "Point");
    a->setMessage("Enter pointer Number <1 - 6> \n"
                  "Move PU tool above selected point \n"
                  "Press 'Next' to measure Z coordinate\n");
    engine::AssistantPage page = a->page();
    a->askInput("Point Number:", PT_INTEGER, page.defaultValue);
    return 1;
}

void CLevelStation::measureCurrent()
{
    double z = 0.0;
    // Only a successful touch writes the height; after a failed one the record keeps the Z it had
    // before.
    if (touch(z))
        m_points[m_current].z = z;
    else
        setMessage("An error occured during measuring Z coordinate");
}

int CLevelStation::measurePoint()
{
    Assistant* a = assistant();
    if (a) {
        a->enableButtons(0);
        a->show();
    }
    m_current = pointIndex(a ? a->takeInput() : std::string());
    Point& p = m_points[m_current];
    p.x = positionOf(headX());
    // With a station axis, Y combines the station and head positions; without one it is the head's
    // own. remeasure later moves to exactly these stored values.
    p.y = locationY() ? engine::calcRelativeCoord(positionOf(locationY()), positionOf(headY()))
                      : positionOf(headY());
    measureCurrent();
    showPoints();
    showAllButtons();
    return 1;
}

int CLevelStation::nextPoint()
{
    // Six steps at most, so the present point is tried last. With points 2 and 5 measured and
    // index 4 current, the search passes 5 and 0 and stops at 1; with one measured point it comes
    // back to that point.
    for (int32_t step = 0; step < kPoints; ++step) {
        m_current = (m_current + 1) % kPoints;
        if (measured(m_current))
            return remeasure();
    }
    return 1;  // no measured point: the same page again
}

int CLevelStation::previousPoint()
{
    for (int32_t step = 0; step < kPoints; ++step) {
        // Adding kPoints before subtracting keeps the remainder from going negative: from index 0,
        // (0 + 6 - 1) % 6 is 5.
        m_current = (m_current + kPoints - 1) % kPoints;
        if (measured(m_current))
            return remeasure();
    }
    return 1;
}

// Moves to the stored X and Y and renews the height alone, so repeated rounds return to the same
// spot. The buttons are disabled before the move and come back in showAllButtons.
int CLevelStation::remeasure()
{
    if (Assistant* a = assistant()) {
        a->enableButtons(0);
        a->show();
    }
    const Point& p = m_points[m_current];
    moveWithButtonsDisabled(p.x, p.y, m_mode == engine::LOCATION_WORK_HOLDER ? MVT_BOND_SITE : MVT_PICK_SITE,
                            JMH_Y_HEAD_CENTER);
    measureCurrent();
    showPoints();
    showAllButtons();
    return 1;
}

void CLevelStation::showPoints()
{
    std::string text;
    for (int32_t i = 0; i < kPoints; ++i) {
        const Point& p = m_points[i];
        if (std::fabs(p.x) <= kMeasuredAway && std::fabs(p.y) <= kMeasuredAway)
            continue;
        // Points not taken are skipped, but the number printed is still i + 1, so it matches the
        // number the operator typed.
        text += "\n[" + std::to_string(i + 1) + "] X =" + engine::formatNumber(p.x, 1) + " Y =" +
                engine::formatNumber(p.y, 1) + " Z =" + engine::formatNumber(p.z, 4);
    }
    setMessage(text);
}

void CLevelStation::showAllButtons()
{
    if (Assistant* a = assistant()) {
        a->enableButtons(1);
        a->show();
        for (int32_t b : {AB_FINISH, AB_NEXT, AB_BACK, AB_CANCEL})
            a->showButton(b, 1);
    }
}

// Finish; after the abort page the levelling did not run, which is a failure.
int CLevelStation::done()
{
    if (m_aborted)
        markStopped();
    return 0;
}
