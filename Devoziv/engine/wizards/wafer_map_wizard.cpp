// The wafer map wizard: automatic from four dice, or manual line by line.

#include "engine/wizards/wafer_map_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/operator/assistant.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

constexpr int32_t kTableWait = 1000000;  // ms
constexpr int32_t kHeadWait = 100000;    // ms
constexpr double kCentreTolerance = 0.05;  // of the diameter

constexpr const char* kLineDoneText =
    "For teaching next line  press \"Next\"\r\nFor finish teaching map press \"Finish\"";
constexpr const char* kCreatingLineText = "Creating new line of Wafer Map\r\nPlease wait";

using engine::positionOf;

}  // namespace

const char* const CTeachWaferMap::kInaccurateCentreText =
    "Wafer center is inaccurate \r\nCenters verification are differ more than 5%.\r\nPlease reteach Wafer Map";
const char* const CTeachWaferMap::kEmptyMapText =
    "No die was added to the Wafer Map.\r\nPlease reteach Wafer Map";

// The table needs 21 states although fewer are named: the highest value is 20, and 10 is not used.
CTeachWaferMap::CTeachWaferMap(const std::string& waferName, int32_t automatic, Assistant* assistant,
                               AppController* controller)
    : CWaferTeach(waferName, assistant, controller, kStates), m_automatic(automatic)
{
    if (Assistant* a = this->assistant()) {
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 1);
        a->setButtonVisible(AB_BACK, 0);
        a->setHeader(m_automatic ? "Auto Teaching Wafer Map" : "Manual Teaching Wafer Map");
    }
    using W = CTeachWaferMap;
    // Both modes share the start page. Only the state that follows differs, and with it the
    // meaning of the two method buttons.
    setCell(ST_START, EV_NEXT, this, m_automatic ? ST_AUTO_METHOD : ST_MANUAL_METHOD, &W::start, nullptr);
    setCell(ST_AUTO_METHOD, EV_NEXT, this, ST_AUTO_CORNER_1, &W::autoCornerStart, nullptr);
    // On the method page the Finish button reads "Center", so EV_FINISH picks the centre method
    // here and ends nothing.
    setCell(ST_AUTO_METHOD, EV_FINISH, this, ST_AUTO_CENTER_1, &W::autoCenterStart, nullptr);
    setCell(ST_MANUAL_METHOD, EV_NEXT, this, ST_LINE_FIRST_UL, &W::lineCornerStart, nullptr);
    setCell(ST_MANUAL_METHOD, EV_FINISH, this, ST_LINE_FIRST_CENTER, &W::lineCenterStart, nullptr);
    setCell(ST_AUTO_CORNER_1, EV_NEXT, this, ST_AUTO_CORNER_2, &W::autoCorner1, nullptr);
    setCell(ST_AUTO_CORNER_2, EV_NEXT, this, ST_AUTO_CORNER_3, &W::autoCorner2, nullptr);
    setCell(ST_AUTO_CORNER_3, EV_NEXT, this, ST_AUTO_LAST, &W::autoCorner3, nullptr);
    setCell(ST_AUTO_LAST, EV_NEXT, this, ST_RESULT, &W::createMap, nullptr);
    setCell(ST_AUTO_CENTER_1, EV_NEXT, this, ST_AUTO_CENTER_2, &W::autoCenter1, nullptr);
    setCell(ST_AUTO_CENTER_2, EV_NEXT, this, ST_AUTO_CENTER_3, &W::autoCenter2, nullptr);
    setCell(ST_AUTO_CENTER_3, EV_NEXT, this, ST_AUTO_LAST, &W::autoCenter3, nullptr);
    setCell(ST_LINE_FIRST_UL, EV_NEXT, this, ST_LINE_FIRST_LR, &W::lineFirstUpperLeft, nullptr);
    setCell(ST_LINE_FIRST_LR, EV_NEXT, this, ST_LINE_LAST_UL, &W::lineFirstLowerRight, nullptr);
    setCell(ST_LINE_LAST_UL, EV_NEXT, this, ST_LINE_LAST_LR, &W::lineLastUpperLeft, nullptr);
    setCell(ST_LINE_LAST_LR, EV_NEXT, this, ST_LINE_DONE_CORNER, &W::lineLastLowerRight, nullptr);
    // Next on a finished line goes back to the first-die step. The two line-done states thus form
    // the manual loop, which only EV_FINISH leaves.
    setCell(ST_LINE_DONE_CORNER, EV_NEXT, this, ST_LINE_FIRST_UL, &W::lineCornerStart, nullptr);
    setCell(ST_LINE_DONE_CORNER, EV_FINISH, this, ST_RESULT, &W::finishManual, nullptr);
    setCell(ST_LINE_FIRST_CENTER, EV_NEXT, this, ST_LINE_LAST_CENTER, &W::lineFirstCenter, nullptr);
    setCell(ST_LINE_LAST_CENTER, EV_NEXT, this, ST_LINE_DONE_CENTER, &W::lineLastCenter, nullptr);
    setCell(ST_LINE_DONE_CENTER, EV_NEXT, this, ST_LINE_FIRST_CENTER, &W::lineCenterStart, nullptr);
    setCell(ST_LINE_DONE_CENTER, EV_FINISH, this, ST_RESULT, &W::finishManual, nullptr);
    // The line-done states are left out because lineDonePage turns Cancel off. A new teaching
    // state must be added to this list to be cancellable.
    for (int32_t state : {ST_AUTO_METHOD, ST_MANUAL_METHOD, ST_AUTO_CORNER_1, ST_AUTO_CORNER_2, ST_AUTO_CORNER_3,
                          ST_AUTO_LAST, ST_AUTO_CENTER_1, ST_AUTO_CENTER_2, ST_AUTO_CENTER_3, ST_LINE_FIRST_UL,
                          ST_LINE_FIRST_LR, ST_LINE_LAST_UL, ST_LINE_LAST_LR, ST_LINE_FIRST_CENTER,
                          ST_LINE_LAST_CENTER})
        setCell(state, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    // Finish on the error page runs cancel, whereas on the result page it runs done, so the two
    // endings stay apart.
    setCell(ST_ERROR, EV_FINISH, this, ST_RESULT, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_RESULT, &W::done, nullptr);
    // Shows the method page right away. It must come after the cells, as the event is looked up in
    // the table.
    fire(EV_NEXT);
}

// ---------------------------------------------------------------------------------------
// Points and moves

void CTeachWaferMap::headToEjector()
{
    if (!m_bonder)
        return;
    // Both axes are started before either is waited for, so they travel together instead of one
    // after the other.
    if (headX())
        headX()->absMove(m_bonder->getWaferEjectorX());
    if (headY())
        headY()->absMove(m_bonder->getWaferEjectorY());
    if (headX())
        headX()->wt(kHeadWait);
    if (headY())
        headY()->wt(kHeadWait);
}

// The offset is added to the position the head has now, so repeated calls add up. Start it only
// with the head at rest at a known place, such as after headToEjector.
void CTeachWaferMap::offsetHead(double dx, double dy)
{
    if (headX())
        headX()->absMove(positionOf(headX()) + dx);
    if (headY())
        headY()->absMove(positionOf(headY()) + dy);
    if (headX())
        headX()->wt(kHeadWait);
    if (headY())
        headY()->wt(kHeadWait);
}

void CTeachWaferMap::mirrorMove(Point& point, bool mirrorX, double dx, double dy)
{
    headToEjector();
    // The table has not moved since the operator's reading, only the head. With a 2 by 2 pitch and
    // the head offset to an upper-left corner at (-31, 41), going back to the ejector reads (-30,
    // 40), the middle of the die.
    point = readPoint();
    const double cx = m_wafer ? m_wafer->getCenterX() : 0.0;
    const double cy = m_wafer ? m_wafer->getCenterY() : 0.0;
    if (mirrorX)
        tableTo(2 * cx - point.x, point.y, kTableWait);
    else
        tableTo(point.x, 2 * cy - point.y, kTableWait);
    // Centre teaching passes zeros, and the head then stays over the ejector.
    if (dx != 0.0 || dy != 0.0)
        offsetHead(dx, dy);
}

void CTeachWaferMap::goToFirstDie(bool corners)
{
    if (!m_wafer || !m_bonder)
        return;
    // Every point is read again with the head over the ejector (mirrorMove, createMap): the
    // first die must be shown from there too. A head left elsewhere (a wafer alignment
    // moves the head over its points) would shift the first line by the head's distance
    // from the ejector, possibly past the centre, and the rows would count from the wrong
    // side.
    headToEjector();
    double x = m_wafer->getBindX(), y = m_wafer->getBindY();
    // Only a bind point with both coordinates zero counts as not set; one lying on a single axis
    // is used.
    if (x == 0.0 && y == 0.0) {  // no bind point yet
        x = m_wafer->getCenterX();
        y = m_wafer->getCenterY();
    }
    tableTo(x, y, kTableWait);
    // Half a pitch from the middle of a die is its corner. The table has been waited for by then,
    // so the head moves last.
    if (corners)
        offsetHead(-xIndex() / 2, -yIndex() / 2);
}

// Without a wafer the pitch is 0, which createLine and createMap take as "no pitch" before they
// divide by it.
double CTeachWaferMap::xIndex() { return m_wafer ? m_wafer->getXIndex() : 0.0; }
double CTeachWaferMap::yIndex() { return m_wafer ? m_wafer->getYIndex() : 0.0; }

// ---------------------------------------------------------------------------------------
// Pages

void CTeachWaferMap::methodPage(const char* message)
{
    if (Assistant* a = assistant()) {
        // The label is set again because start renamed this button "Ext points ".
        a->setButtonText(AB_NEXT, "Next ");
        a->setButtonText(AB_CANCEL, "Cancel");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_CANCEL, 1);
        // The teaching states have no Finish row, so the button is turned off until a line is done
        // or a map is made.
        a->showButton(AB_FINISH, 0);
    }
    setMessage(message);
}

// Offers just the two events that the line-done states handle: Next for another line, Finish for
// the map.
void CTeachWaferMap::lineDonePage()
{
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "Next ");
        a->setButtonText(AB_FINISH, "Finish");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 1);
        a->showButton(AB_CANCEL, 0);
        a->setMessage(kLineDoneText);
        a->show();
    }
}

// ---------------------------------------------------------------------------------------
// Method choice

int CTeachWaferMap::start()
{
    if (Assistant* a = assistant()) {
        // The buttons of the page double as the method choice; methodPage or lineDonePage later
        // gives them their usual labels back.
        a->setButtonText(AB_NEXT, "Ext points ");
        a->setButtonText(AB_FINISH, "Center");
        a->setButtonText(AB_CANCEL, "Cancel");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_FINISH, 1);
        a->setMessage("Please select \"Extreme points\" or \"Center method\" ");
        a->show();
    }
    return 1;
}

int CTeachWaferMap::autoCornerStart()
{
    methodPage("Move Wafer axes to the upper-left corner of first full die in the first line ");
    goToFirstDie(true);
    return 1;
}

int CTeachWaferMap::autoCenterStart()
{
    methodPage("Move Wafer axes to the center of first full die in the first line");
    goToFirstDie(false);
    return 1;
}

// m_lineMade separates the first line, found from the bind point, from later ones, which are
// placed from the previous line's first die in m_p[0].
int CTeachWaferMap::lineCornerStart()
{
    if (!m_lineMade) {
        methodPage("Move Wafer axes to the upper-left corner of first full die in the first line ");
        goToFirstDie(true);
        return 1;
    }
    methodPage("Move Wafer axes to the upper-left corner of first full die in the next line ");
    // nextLineCorner: the previous line's first die, the head a pitch left and half down.
    tableTo(m_p[0].x, m_p[0].y, 0);
    // Relative to where the head stands, unlike goToFirstDie, which sends it to the ejector first.
    offsetHead(-xIndex(), yIndex() / 2);
    return 1;
}

int CTeachWaferMap::lineCenterStart()
{
    if (!m_lineMade) {
        methodPage("Move Wafer axes to the center of first full die in the first line ");
        goToFirstDie(false);
        return 1;
    }
    methodPage("Move Wafer axes to the center of first full die in the next line ");
    // Guesses one row down and one column further left, as lines widen towards the middle of a
    // round wafer. With a 2 by 3 pitch and a previous first die at (-10, 30), the table goes to
    // (-12, 27); the operator corrects the rest.
    tableTo(m_p[0].x - xIndex(), m_p[0].y - yIndex(), 0);  // nextLineCenter
    return 1;
}

// ---------------------------------------------------------------------------------------
// Automatic mode

int CTeachWaferMap::autoCorner1()
{
    // Each teaching action handles the point just shown while its text asks for the next one, so
    // message and reading belong to different dice.
    setMessage("Move Wafer axes to the upper-right corner of last full die in the first line");
    m_p[0] = readPoint();
    mirrorMove(m_p[0], true, xIndex() / 2, -yIndex() / 2);
    return 1;
}

// Mirrors in Y this time: from the end of the first line straight down to the last line, keeping
// X.
int CTeachWaferMap::autoCorner2()
{
    setMessage("Move Wafer axes to the lower-right corner of last full die in the last line");
    m_p[1] = readPoint();
    mirrorMove(m_p[1], false, xIndex() / 2, yIndex() / 2);
    return 1;
}

// Mirrors in X again, back to the left side. The corner method thus goes round the wafer
// clockwise, and createMap takes the fourth point itself.
int CTeachWaferMap::autoCorner3()
{
    setMessage("Move Wafer axes to the lower-left corner of the first die in the last line");
    m_p[2] = readPoint();
    mirrorMove(m_p[2], true, -xIndex() / 2, yIndex() / 2);
    return 1;
}

// As autoCorner1, but without a head offset: the camera stays over the ejector and looks at the
// middle of the die.
int CTeachWaferMap::autoCenter1()
{
    setMessage("Move Wafer axes to the center of last full die in the first line");
    m_p[0] = readPoint();
    mirrorMove(m_p[0], true, 0.0, 0.0);
    return 1;
}

int CTeachWaferMap::autoCenter2()
{
    setMessage("Move Wafer axes to the center of first full die in the last line");
    m_p[1] = readPoint();
    mirrorMove(m_p[1], false, 0.0, 0.0);
    return 1;
}

int CTeachWaferMap::autoCenter3()
{
    setMessage("Move Wafer axes to the center of last full die in the last line");
    m_p[2] = readPoint();
    mirrorMove(m_p[2], true, 0.0, 0.0);
    return 1;
}

// Takes the fourth point, checks the four against each other, then derives the map. Rows follow
// from the height of the first line: 40 above the centre at a Y pitch of 2 gives (2 * 40 + 2) / 2
// = 41, which is 20 above, the middle one and 20 below.
int CTeachWaferMap::createMap()
{
    Assistant* a = assistant();
    if (a) {
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_CANCEL, 0);
        a->show();
    }
    // Reads the last point from the ejector, as mirrorMove did for the other three, so that all
    // four can be compared.
    headToEjector();
    m_p[3] = readPoint();

    const double xi = xIndex(), yi = yIndex();
    const double diameter = m_wafer ? m_wafer->getDiameter() : 0.0;
    // Widens both lines at each end by this many columns. Left and right points move by equal
    // amounts in opposite directions, so the middles and the centre below do not change.
    const double e = (m_wafer ? m_wafer->getIncreaseMapSizeBy() : 0) * xi;
    m_p[0].x -= e;
    m_p[1].x += e;
    m_p[2].x += e;
    m_p[3].x -= e;
    // Two independent estimates for each axis: X from the first and the last line, Y from the left
    // pair and the diagonal pair. The centre is their mean.
    const double mx1 = (m_p[0].x + m_p[1].x) / 2, mx2 = (m_p[2].x + m_p[3].x) / 2;
    const double my1 = (m_p[0].y + m_p[3].y) / 2, my2 = (m_p[0].y + m_p[2].y) / 2;
    const double cx = (mx1 + mx2) / 2, cy = (my1 + my2) / 2;

    // The rows count down from the first line, which lies above the centre (the map's
    // lines run from the bind point towards smaller Y).
    const auto rows = xi > 0.0 && yi > 0.0 ? static_cast<int32_t>((2 * (m_p[0].y - cy) + yi) / yi + 0.5) : 0;
    // Whole pitches between the ends of the first line, rounded to the nearest. Only its parity is
    // used.
    const auto k = xi > 0.0 ? static_cast<int32_t>(std::fabs(m_p[1].x - m_p[0].x) / xi + 0.5) : 0;
    // An odd k means an even number of dice, so the centre falls between two columns and the count
    // must be even; otherwise one column sits on the centre and the count is odd. For diameter 200
    // and pitch 6 this gives 2 * 16 = 32 or 1 + 2 * 16 = 33.
    const int32_t columns = xi <= 0.0         ? 0
                            : k % 2 != 0 ? 2 * static_cast<int32_t>((diameter / 2) / xi)
                                         : 1 + 2 * static_cast<int32_t>((diameter - xi) / (2 * xi));
    // With a diameter of 200 the two middles may differ by up to 10 on each axis. The test comes
    // before any setter, so a refused teaching leaves the wafer's values alone.
    if (kCentreTolerance * diameter < std::fabs(mx1 - mx2) || kCentreTolerance * diameter < std::fabs(my1 - my2)) {
        errorPage(kInaccurateCentreText, ST_ERROR);
    } else if (!m_wafer || rows < 1 || columns < 1 ||
               m_wafer->roundMapDice(rows, columns, m_p[0].x, m_p[0].y, cx, cy) < 1) {
        // The first line shown below the centre, no pitch, or a layout that holds no die:
        // no die to map; the wafer keeps the map it had.
        errorPage(kEmptyMapText, ST_ERROR);
    } else {
        // The layout is known to hold at least one die by now, so the wafer can take the new
        // values.
        m_wafer->setRows(rows);
        m_wafer->setColumns(columns);
        setMessage("Creating Wafer Map. Please wait ...");
        if (a)
            a->show();
        if (controller())
            controller()->queueEvent(engine::ACE_HOURGLASS_CURSOR_ON);
        // Centre and bind point go in before generateMap, which lays the dice out from them.
        m_wafer->setCenterX(cx);
        m_wafer->setCenterY(cy);
        m_wafer->setBindX(m_p[0].x);
        m_wafer->setBindY(m_p[0].y);
        m_wafer->putCurrentWaferMap(1);
        m_wafer->generateMap();
        m_wafer->Store(3);
        if (controller())
            controller()->queueEvent(engine::ACE_HOURGLASS_CURSOR_OFF);
        setMessage("Teaching Wafer Map completed");
        m_wafer->Store(3);
        if (a)
            a->show();
    }
    // Reached from the error branches too: Finish is the way off both the error page and the
    // result page.
    if (a) {
        a->setButtonText(AB_FINISH, "Finish");
        a->showButton(AB_FINISH, 1);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Manual mode

int CTeachWaferMap::lineFirstUpperLeft()
{
    setMessage(m_lineMade ? "Move Wafer axes to the lower-right corner of first full die in the  line  "
                          : "Move Wafer axes to the lower-right corner of first full die in the first line  ");
    // Kept until the next press, which needs this corner together with the opposite one.
    m_corner = readPoint();
    // toLowerRight: the table to the die's lower right corner, the head half a pitch over.
    tableTo(m_corner.x - xIndex() / 2, m_corner.y + yIndex() / 2, 0);
    offsetHead(xIndex() / 2, yIndex() / 2);
    return 1;
}

int CTeachWaferMap::lineFirstLowerRight()
{
    setMessage(m_lineMade ? "Move Wafer axes to the upper-left corner of last full die in the line  "
                          : "Move Wafer axes to the upper-left corner of last full die in the first line  ");
    const Point reading = readPoint();
    m_p[0] = {(m_corner.x + reading.x) / 2, (m_corner.y + reading.y) / 2};
    if (!m_lineMade) {
        // The first line has no earlier line to go by, so the far end is looked for across the
        // wafer's centre.
        mirrorMove(m_p[0], true, xIndex() / 2, -yIndex() / 2);
    } else {
        // nextLastCorner: the previous line's last die at this line's height.
        tableTo(m_p[1].x, m_p[0].y, 0);
        offsetHead(-xIndex() / 2, yIndex() / 2);
    }
    return 1;
}

// Repeats the corner-to-corner step for the last die. m_corner can be overwritten, because
// lineFirstLowerRight has already used the first die's corner.
int CTeachWaferMap::lineLastUpperLeft()
{
    setMessage(m_lineMade ? "Move Wafer axes to the lower-right corner of last full die in the line"
                          : "Move Wafer axes to the lower-right corner of last full die in the first line");
    m_corner = readPoint();
    tableTo(m_corner.x - xIndex() / 2, m_corner.y + yIndex() / 2, 0);
    offsetHead(xIndex() / 2, yIndex() / 2);
    return 1;
}

int CTeachWaferMap::lineLastLowerRight()
{
    // Only the first line starts with an empty list; later lines are added to the dice already
    // there.
    if (!m_lineMade)
        m_lineDice.clear();
    if (Assistant* a = assistant()) {
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_CANCEL, 0);
        a->setMessage(kCreatingLineText);
    }
    lineDonePage();
    const Point reading = readPoint();
    // The mean of two opposite corners is the middle of the die: (10, 20) and (14, 18) give (12,
    // 19). The pitch does not enter into it.
    m_p[1] = {(m_corner.x + reading.x) / 2, (m_corner.y + reading.y) / 2};
    m_lineMade = 1;
    // Needs both ends of the line, so m_p[1] must be set before the call.
    createLine();
    return 1;
}

int CTeachWaferMap::lineFirstCenter()
{
    setMessage(m_lineMade ? "Move Wafer axes to the center of last full die in the line"
                          : "Move Wafer axes to the center of last full die in the first line");
    m_p[0] = readPoint();
    // The first line looks across the centre. Later ones try one column beyond the previous line's
    // end: after a last die at X 30 with a pitch of 2, the table goes to 32 at the new line's
    // height.
    if (!m_lineMade)
        mirrorMove(m_p[0], true, 0.0, 0.0);
    else
        tableTo(m_p[1].x + xIndex(), m_p[0].y, 0);  // nextLastCenter
    return 1;
}

int CTeachWaferMap::lineLastCenter()
{
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "Next ");
        a->setButtonText(AB_CANCEL, "Cancel");
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_CANCEL, 0);
        a->setMessage(kCreatingLineText);
    }
    if (!m_lineMade)
        m_lineDice.clear();
    if (Assistant* a = assistant())
        a->showButton(AB_BACK, 0);
    lineDonePage();
    // Set only once a line is complete, so cancelling halfway through the first line does not
    // count as a line made.
    m_lineMade = 1;
    m_p[1] = readPoint();
    createLine();
    return 1;
}

// Fills the line at equal steps from its first die. Every die gets the first one's Y, so a
// slightly tilted reading at the far end does not slope the line.
void CTeachWaferMap::createLine()
{
    const double xi = xIndex();
    // Without a pitch no dice are added, and the division below is never reached with zero.
    if (!m_wafer || xi <= 0.0)
        return;
    // The 1 counts the first die itself. From X 10 to 20.5 at pitch 2 this is 10.5 / 2 + 1 = 6.25,
    // so 6 dice, at 10 to 20. A last die shown well left of the first gives zero or less, and the
    // loop adds nothing.
    const auto n = static_cast<int32_t>((m_p[1].x - m_p[0].x) / xi + 1.0);
    for (int32_t i = 0; i < n; ++i)
        m_lineDice.push_back({m_p[0].x + i * xi, m_p[0].y});
}

int CTeachWaferMap::finishManual()
{
    // Must come before clearMap and front(): the old map is kept when there is nothing to replace
    // it with.
    if (m_lineDice.empty() || !m_wafer) {
        // Every line was shorter than one die: nothing to take a centre from.
        errorPage(kEmptyMapText, ST_ERROR);
        return 1;
    }
    if (Assistant* a = assistant()) {
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_CANCEL, 0);
        a->showButton(AB_FINISH, 1);
        a->setButtonText(AB_FINISH, "OK");
    }
    setMessage("Wafer Map teaching is finished ");
    // The taught lines replace the taught map now, in the order they were taught: the
    // carriers' Load copies that map into the working one and refuses a wafer without it.
    m_wafer->putCurrentWaferMap(1);
    m_wafer->clearMap();
    // Starting values far outside the table's range, so the first die sets all four limits.
    double minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const Point& p : m_lineDice) {
        // Every die of a taught line enters as good; the operator shows full dice only.
        m_wafer->AddWaferElement(new WaferElement(p.x, p.y, BIN_CODE_GOOD_DIE));
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const Point first = m_lineDice.front();
    // The middle of the outermost dice on each axis, not their average, so lines of unequal length
    // do not pull it: X from -30 to 32 gives 1.
    m_wafer->setCenterX((minX + maxX) / 2);
    m_wafer->setCenterY((minY + maxY) / 2);
    // From the first die's middle to its upper-left corner, where up is larger Y. A die at (-30,
    // 40) with a 2 by 4 pitch gives (-31, 42).
    m_wafer->setBindX(first.x - xIndex() / 2);
    m_wafer->setBindY(first.y + yIndex() / 2);
    // Stored last, so that the dice, the centre and the bind point are saved together.
    m_wafer->Store(3);
    if (Assistant* a = assistant())
        a->show();
    return 1;
}

