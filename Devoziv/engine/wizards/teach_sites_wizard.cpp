// The reference point wizards: two-point teaching of an object's centre, and the re-teach
// of a site in its parent's frame.

#include "engine/wizards/teach_sites_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/site.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/wizard_common.h"

#include <cmath>

namespace {

using engine::wizard::kMoveWait;

using engine::positionOf;

}  // namespace

// Steps choose their text by a number that starts at 1, so the order matters: 1 to 6 are the
// normal pages, 7 to 9 the Y axis lines for modes 0 to 2, and 10 to 13 the pages worded for a
// point rather than a reference point. A text inserted in the middle would shift the later
// numbers.
const std::array<const char*, 13>& CTeachSites::pageTexts()
{
    static const std::array<const char*, 13> texts{
        "Move head to the first reference point and press \"Next\".",
        "Move head to the second reference point and press \"Next\".",
        "Press \"Verify\" to verify object center or \"Finish\" to complete.",
        "This is the current center.\r\nPress \"Verify\" to return to the first reference point or \"Finish\" to "
        "complete.",
        "Set new location for the first reference point and press \"Verify\" to return to the second reference "
        "point or \"Finish\" to complete.",
        "Set new location for the second reference point then click \"Verify\" to return to object center or "
        "\"Finish\" to complete.",
        "\r\nCurrent Y axis is HEAD axis",
        "\r\nCurrent Y axis is PICK UP axis",
        "\r\nCurrent Y axis is WORK HOLDER axis",
        "Move head to the first point and press \"Next\".",
        "Move head to the second point and press \"Next\".",
        "Set new location for the first point and press \"Verify\" to return to the second point or \"Finish\" to "
        "complete.",
        "Set new location for the second point then click \"Verify\" to return to object center or \"Finish\" to "
        "complete.",
    };
    return texts;
}

// Prepares the page and settles which station axis and which kind of coordinates the steps will
// use. The table stays empty here; buildTable has to be called afterwards.
CTeachSites::CTeachSites(Site* object, double angle, Assistant* assistant, AppController* controller,
                         int32_t locationMode, const std::string& title, int32_t dieMode, int32_t pickupPointMode)
    : ITeachMachine(assistant, controller, kStates, kTeachEvents, locationMode),
      m_angle(angle),
      m_dieMode(dieMode),
      m_pickupPointMode(pickupPointMode)
{
    if (object) {
        object->Remember();
        m_object.reset(object);
    }
    if (Assistant* a = this->assistant()) {
        a->setHeader(title);
        a->setButtonText(AB_NEXT, "Next");
        // No cell handles Back, so it stays hidden. Finish is hidden until takeSecondPoint, since
        // there is no centre to accept before both points are known.
        a->showButton(AB_BACK, 0);
        a->showButton(AB_FINISH, 0);
    }
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_texts[i] = pageTexts()[i];

    if (m_dieMode && m_object) {
        if (auto* die = dynamic_cast<Die*>(m_object.get())) {
            switch (die->getCarrierType()) {
            case DIE_CARRIER_WAFER:
                // Only a die taught over the pick-up station and not on the up-looking camera is
                // measured in wafer coordinates. The flag switches both currentPoint and
                // moveToPoint, which must agree on the frame.
                if (!die->getTeachingULC() && locationMode == engine::LOCATION_PICK_UP)
                    m_dieOnWafer = true;
                break;
            case DIE_CARRIER_REEL_FEEDER:
                setLocationMode(engine::LOCATION_NONE);
                break;
            case DIE_CARRIER_WORKHOLDER:
                setLocationMode(engine::LOCATION_WORK_HOLDER);
                // The flag makes moveToPoint use the JMH_Y_STATION_CURRENT hint, which it would
                // otherwise do only in pick-up mode.
                m_dieOnWorkholder = true;
                break;
            default:
                break;
            }
        }
    }
    // This comes after the carrier switch and overrides the mode chosen there: Y is then read from
    // the head axis alone.
    if (m_object && m_object->getTeachingULC())
        setLocationMode(engine::LOCATION_NONE);
}

CTeachSites::~CTeachSites() = default;

// Next leads through both points to the taught centre and from then on circles between centre,
// first point and second point until Finish or Cancel. Call it once construction is complete: from
// a base constructor, the steps of a derived class would not be reached.
void CTeachSites::buildTable()
{
    using T = CTeachSites;
    setCell(ST_START, EV_NEXT, this, ST_FIRST_POINT, &T::start, nullptr);
    setCell(ST_FIRST_POINT, EV_NEXT, this, ST_SECOND_POINT, &T::takeFirstPoint, nullptr);
    setCell(ST_SECOND_POINT, EV_NEXT, this, ST_CENTRE_TAUGHT, &T::takeSecondPoint, nullptr);
    setCell(ST_CENTRE_TAUGHT, EV_NEXT, this, ST_AT_CENTRE, &T::gotoCentre, nullptr);
    setCell(ST_AT_CENTRE, EV_NEXT, this, ST_AT_FIRST_POINT, &T::gotoFirstPoint, nullptr);
    setCell(ST_AT_FIRST_POINT, EV_NEXT, this, ST_AT_SECOND_POINT, &T::retakeFirstPoint, nullptr);
    setCell(ST_AT_SECOND_POINT, EV_NEXT, this, ST_AT_CENTRE, &T::retakeSecondPoint, nullptr);
    // The loop relies on the states from ST_FIRST_POINT to ST_AT_SECOND_POINT having consecutive
    // values. The result page gets no Cancel, because Finish has already written the data by then.
    for (int32_t state = ST_FIRST_POINT; state <= ST_AT_SECOND_POINT; ++state)
        setCell(state, EV_CANCEL, this, ST_START, &T::cancel, nullptr);
    setCell(ST_CENTRE_TAUGHT, EV_FINISH, this, ST_RESULT, &T::Finish, nullptr);
    setCell(ST_AT_CENTRE, EV_FINISH, this, ST_RESULT, &T::Finish, nullptr);
    // In the two correction states the operator may have moved the head, so Finish first takes the
    // present position as the new point.
    setCell(ST_AT_FIRST_POINT, EV_FINISH, this, ST_RESULT, &T::retakeFirstPointAndFinish, nullptr);
    setCell(ST_AT_SECOND_POINT, EV_FINISH, this, ST_RESULT, &T::retakeSecondPointAndFinish, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &T::close, nullptr);
    // Runs the start step at once, which puts up the first page and leaves the wizard in
    // ST_FIRST_POINT.
    fire(EV_NEXT);
}

// ----- page and machine helpers

void CTeachSites::message(const std::string& text)
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

void CTeachSites::caption(int32_t button, const std::string& text)
{
    if (Assistant* a = assistant())
        a->setButtonText(button, text);
}

void CTeachSites::visible(int32_t button, int32_t on)
{
    if (Assistant* a = assistant())
        a->showButton(button, on);
}

void CTeachSites::focusTo(double position)
{
    if (linAx* f = focus()) {
        f->absMove(position);
        f->wt(kMoveWait);
    }
}

// Gives the position in the frame that moveToPoint accepts, so a point read here can be approached
// again later. For a die on the wafer that is the bonder's wafer position, otherwise the head's X
// with Y taken relative to the station axis.
CTeachSites::Point CTeachSites::currentPoint()
{
    if (m_dieOnWafer) {
        Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
        return bonder ? Point{bonder->getWaferX(), bonder->getWaferY()} : Point{};
    }
    Point p{positionOf(headX()), positionOf(headY())};
    // A mode other than 1 and 2 has no station axis and reads like mode 0.
    if (linAx* station = locationY())
        p.y = engine::calcRelativeCoord(station->curPosGet(), p.y);
    return p;
}

void CTeachSites::moveToPoint(const Point& p)
{
    const int32_t mode = locationMode();
    const int32_t moveType = m_dieOnWafer ? int32_t{MVT_WAFER_SITE} : mode;
    // m_dieOnWafer is set only in pick-up mode, so such moves carry JMH_Y_STATION_CURRENT and
    // moveTo sends the head over the wafer point instead of moving the table.
    const int32_t hint = mode == engine::LOCATION_PICK_UP || m_dieOnWorkholder ? int32_t{JMH_Y_STATION_CURRENT}
                                                                               : int32_t{JMH_Y_HEAD_CENTER};
    moveWithButtonsDisabled(p.x, p.y, moveType, hint);
}

CTeachSites::Point CTeachSites::midpoint() const
{
    return Point{(m_first.x + m_second.x) / 2.0, (m_first.y + m_second.y) / 2.0};
}

// Leaves "OK" as the only way on. It is the Finish button, which matches the single cell of
// ST_RESULT.
void CTeachSites::showResult(const Point& centre)
{
    message("The location of object center is: X = " + engine::formatFixed(centre.x, 4) +
            ", Y = " + engine::formatFixed(centre.y, 4));
    visible(AB_NEXT, 0);
    visible(AB_CANCEL, 0);
    visible(AB_FINISH, 1);
    caption(AB_FINISH, "OK");
}

// ----- steps

int CTeachSites::start()
{
    if (!m_dieMode && !m_pickupPointMode) {
        // The head stays over the point while the Y travel is shared out anew between the
        // head and the station axis. Without a station axis there is nothing to share.
        if (linAx* station = locationY())
            moveTo(positionOf(headX()), engine::calcRelativeCoord(station->curPosGet(), positionOf(headY())),
                   locationMode(), engine::LOCATION_NONE, 0, 0);
    }
    if (m_object) {
        // An object taught on the up-looking camera leaves the focus axis where it is.
        if (!m_object->getTeachingULC())
            focusTo(m_object->getFocusPos());
        message(text(firstText()));
        return 1;
    }
    const int32_t mode = locationMode();
    // The range check keeps the text number between 7 and 9; mode 3 would pick text 10, which is a
    // page of its own. Outside the range the message is left as it was.
    if (mode >= engine::LOCATION_NONE && mode <= engine::LOCATION_WORK_HOLDER)
        message(text(firstText()) + text(7 + mode));
    return 1;
}

// Stores the first point and, when the object's size is known and a station is in use, drives to
// where the second one should be. That place is only a proposal: takeSecondPoint overwrites it
// with the position the operator confirms.
int CTeachSites::takeFirstPoint()
{
    m_first = currentPoint();
    if (m_object && locationMode() != engine::LOCATION_NONE && m_object->dimensionsTaught()) {
        engine::Point2D d(m_object->getWidth(), m_object->getHeight());
        // In this mode the die's height is applied with the opposite sign.
        if (m_pickupPointMode)
            if (auto* die = dynamic_cast<Die*>(m_object.get()))
                d = engine::Point2D(die->getWidth(), -die->getHeight());
        if (m_object->getTeachingULC())
            d.x = -d.x;
        // The size belongs to the object's own frame, so it is turned by the given angle before
        // being added. At angle 0, first point (10, 20) with width 4 and height -2 leads to (14,
        // 18).
        d.rotate(m_angle);
        m_second = Point{m_first.x + d.x, m_first.y + d.y};
        message("Moving to the expected location of the second point...");
        moveToPoint(m_second);
    }
    message(text(m_pickupPointMode ? 11 : 2));
    return 1;
}

int CTeachSites::takeSecondPoint()
{
    m_second = currentPoint();
    visible(AB_FINISH, 1);
    // From here on Next no longer collects points but visits the centre and the points for
    // checking.
    caption(AB_NEXT, "Verify");
    message(text(3));
    return 1;
}

int CTeachSites::gotoCentre()
{
    // The centre is worked out afresh from the two points, so it follows a corrected point.
    m_centre = midpoint();
    moveToPoint(m_centre);
    message(text(4));
    return 1;
}

int CTeachSites::gotoFirstPoint()
{
    moveToPoint(m_first);
    message(text(m_pickupPointMode ? 12 : 5));
    return 1;
}

int CTeachSites::retakeFirstPoint()
{
    // The position must be read before the move, otherwise the second point would be stored as the
    // first.
    m_first = currentPoint();
    moveToPoint(m_second);
    message(text(m_pickupPointMode ? 13 : 6));
    return 1;
}

int CTeachSites::retakeFirstPointAndFinish()
{
    m_first = currentPoint();
    return Finish();
}

int CTeachSites::retakeSecondPoint()
{
    // Takes the point in the same way as on the first pass. The message set there is replaced by
    // text 4 once the centre is reached.
    takeSecondPoint();
    m_centre = midpoint();
    moveToPoint(m_centre);
    message(text(4));
    return 1;
}

int CTeachSites::retakeSecondPointAndFinish()
{
    m_second = currentPoint();
    return Finish();
}

// Writes the result to the object, which the earlier steps leave unchanged. The order is size,
// centre, an optional move, reference or pickup data, then storing, so that the stored record has
// all of it.
int CTeachSites::Finish()
{
    if (m_object) {
        engine::Point2D d(m_second.x - m_first.x, m_second.y - m_first.y);
        // Turning back by the object's theta gives the size in its own frame. At theta 0, points
        // (10, 20) and (14, 18) give width 4, height -2 and centre (12, 19), and takeFirstPoint
        // can propose the same second point next time.
        d.rotate(-m_object->getTheta());
        if (!m_pickupPointMode) {
            // The height keeps its sign: points taught from top to bottom give a negative one.
            m_object->setWidth(std::fabs(d.x));
            m_object->setHeight(d.y);
        }
    }
    m_centre = midpoint();
    // Without an object, or with one taught on the up-looking camera, the machine goes to the
    // centre. For other objects it stays where it is.
    if (!m_object)
        moveToPoint(m_centre);
    else if (m_object->getTeachingULC())
        moveTo(m_centre.x, m_centre.y, MVT_UNDEFINED, JMH_Y_STATION_CURRENT, 0, 0);

    if (m_object) {
        // For a pickup point the centre becomes the die's pickup offset, and its size and
        // reference point are left alone. An object that is not a die gets only the focus position
        // in this mode.
        auto* die = m_pickupPointMode ? dynamic_cast<Die*>(m_object.get()) : nullptr;
        if (die) {
            die->setXPickupOffset(m_centre.x);
            die->setYPickupOffset(m_centre.y);
        } else if (!m_pickupPointMode) {
            m_object->putRefPoint(m_centre.x, m_centre.y);
            m_object->setFirstRefPointTaught(1);
            m_object->setSecondRefPointTaught(1);
        }
        m_object->putFocusPos(positionOf(focus()));
        // Only an object that is already stored is written back; a new one just carries the values
        // in memory.
        if (m_object->IsStored() && !m_object->getTeachingULC())
            m_object->Store();
    }
    showResult(m_centre);
    return 1;
}

int CTeachSites::close()
{
    // The notice goes out before the 0 ends the wizard. CReteachSites has its own notifyCompleted
    // with a different code.
    notifyCompleted();
    return 0;
}

int CTeachSites::cancel()
{
    // The taught points live only in the wizard until Finish, so there is nothing to undo in the
    // object. markCancelled lets the wizard's end be told apart from a completed one, as both
    // steps return 0.
    notifyCancelled();
    markCancelled();
    return 0;
}

// Code 2 makes notifyController queue event 4; the cancel code 1 below queues event 3.
void CTeachSites::notifyCompleted() { notifyController(2); }

void CTeachSites::notifyCancelled() { notifyController(1); }

// ----- CReteachSites

CReteachSites::CReteachSites(Site* parent, Site* object, SiteParameter* site, Assistant* assistant,
                             AppController* controller, int32_t locationMode, const std::string& title)
    : CTeachSites(object, parent ? parent->getTheta() : 0.0, assistant, controller, locationMode, title, 0, 0)
{
    if (parent) {
        parent->Remember();
        m_parent.reset(parent);
    }
    if (site) {
        site->Remember();
        m_site.reset(site);
    }
    // A site taught before is approached right away. Its point is kept in the parent's frame, so
    // it is rotated and translated into machine coordinates first; without a parent it is used as
    // it stands.
    if (m_site && m_site->isRefPointTaught()) {
        double x = 0.0, y = 0.0, t = 0.0;
        m_site->GetFirstRefPoint(x, y);
        if (m_parent)
            engine::rotateThenTranslate(m_parent->getAlignOffsetX(), m_parent->getAlignOffsetY(),
                                        m_parent->getTheta(), x, y, t);
        message("Moving to the expected location of the first reference point...");
        // this-> is needed because the constructor's parameter hides the method. The method also
        // gives the mode that the base constructor may have changed.
        moveTo(x, y, this->locationMode(), JMH_Y_HEAD_CENTER, 0, 0);
    }
}

CReteachSites::~CReteachSites() = default;

// The reverse of the conversion in the constructor: the align offset is taken off first, then the
// parent's angle. Swapping the two steps would give another point whenever the angle is not 0.
CTeachSites::Point CReteachSites::toParent(Point p) const
{
    if (m_parent) {
        double t = 0.0;
        engine::translateThenRotate(m_parent->getAlignOffsetX(), m_parent->getAlignOffsetY(), m_parent->getTheta(),
                                    p.x, p.y, t);
    }
    return p;
}

int CReteachSites::start()
{
    CTeachSites::start();
    // The site's focus is applied after the base step and so replaces the object's. Values within
    // 0.5 of zero count as no focus and leave the axis alone.
    if (m_site && std::fabs(m_site->GetFocus()) > 0.5)
        focusTo(m_site->GetFocus());
    return 1;
}

// Replaces the base step entirely: the site gets the results, while the object's size and
// reference point stay unchanged.
int CReteachSites::Finish()
{
    // m_centre and both points stay in machine coordinates for moves; only the converted copies go
    // to the site and onto the result page.
    m_centre = midpoint();
    const Point centre = toParent(m_centre);
    if (m_site) {
        m_site->putX(centre.x);
        m_site->putY(centre.y);
        m_site->putFocus(positionOf(focus()));
        const Point first = toParent(m_first);
        const Point second = toParent(m_second);
        m_site->SetFirstRefPoint(first.x, first.y);
        m_site->SetSecondRefPoint(second.x, second.y);
        m_site->setFirstRefPointTaught(1);
        m_site->setSecondRefPointTaught(1);
        if (m_site->IsStored())
            m_site->Store();
    }
    showResult(centre);
    return 1;
}

// Reports code 3 and, on cancel, code 4, so the controller receives events 0 and 1 instead of the
// reference point events of the base class.
void CReteachSites::notifyCompleted() { notifyController(3); }

void CReteachSites::notifyCancelled() { notifyController(4); }
