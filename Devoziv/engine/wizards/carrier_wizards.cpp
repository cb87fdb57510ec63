// The carrier teaching wizards: waffle, gel pack, sintering film, workholder, reel feeder.

#include "engine/wizards/carrier_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/failure_page.h"
#include "engine/wizards/wizard_common.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* kMovingFirst = CThreePointTeach::kMoving[0];
constexpr const char* kMovingSecond = CThreePointTeach::kMoving[1];

using engine::positionOf;

Bonder* bonderOf(AppController* controller) { return controller ? controller->getBonder() : nullptr; }

DieCarrier* carrierNamed(AppController* controller, const std::string& name)
{
    Bonder* bonder = bonderOf(controller);
    return bonder ? bonder->getDieCarrierByName(PtString(name)) : nullptr;
}

DieCarrier* sinterFilmOf(AppController* controller, const std::string& dieName)
{
    Bonder* bonder = bonderOf(controller);
    Die* die = bonder ? bonder->getDieByName(PtString(dieName)) : nullptr;
    return die ? die->getSinterCarrier() : nullptr;
}

using engine::wizard::number;

// The pitch of count cells spanning the distance; 0 for a single cell.
double pitchOf(double span, int32_t count) { return count > 1 ? std::fabs(span) / static_cast<double>(count - 1) : 0.0; }

// Points closer than this are one point (mm).
constexpr double kSameHeadPoint = 0.001;
// A pocket may be this much smaller than the die it holds and still be taken as taught.
constexpr double kPocketTolerance = 0.05;

// False when a carrier of several cells along that count was taught with one point for
// both of its ends: every cell would lie at one place.
bool pitchTaught(double span, int32_t count) { return count <= 1 || std::fabs(span) >= kSameHeadPoint; }

// The size of the die of the carrier's name; false when there is none or it is not taught.
bool dieSizeOf(AppController* controller, const std::string& name, double& width, double& height)
{
    Bonder* bonder = bonderOf(controller);
    Die* die = bonder ? bonder->getDieByName(PtString(name)) : nullptr;
    if (!die)
        return false;
    width = die->Site::getWidth();  // the bonder's lookups keep what they find: no hold to give back
    height = die->Site::getHeight();
    return width > 0.0 && height > 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CCarrierTeach

CCarrierTeach::CCarrierTeach(DieCarrier* carrier, Assistant* assistant, AppController* controller, int32_t states,
                             int32_t locationMode, int32_t moveType)
    : ITeachMachine(assistant, controller, states, kTeachEvents, locationMode), m_moveType(moveType)
{
    if (carrier) {
        carrier->Remember();
        m_carrier = carrier;
    }
}

CCarrierTeach::~CCarrierTeach()
{
    if (m_carrier)
        std::exchange(m_carrier, nullptr)->Forget();
}

void CCarrierTeach::takePoint(Point& point)
{
    point.x = positionOf(headX());
    point.y = locationY() ? engine::calcRelativeCoord(positionOf(locationY()), positionOf(headY()))
                          : positionOf(headY());
}

void CCarrierTeach::moveOverPoint(const Point& point, const char* moving)
{
    setMessage(moving);
    moveWithButtonsDisabled(point.x, point.y, m_moveType, JMH_Y_HEAD_CENTER);
}

void CCarrierTeach::moveToPoint(const Point& point, const char* moving, const std::string& text)
{
    moveOverPoint(point, moving);
    setMessage(text);
}

void CCarrierTeach::rotateBack(Point* points, int count) const
{
    const double theta = m_carrier ? m_carrier->getTheta() : 0.0;
    for (int i = 0; i < count; ++i)
        engine::rotatePoint(points[i].x, points[i].y, -theta);
}

void CCarrierTeach::storeCarrier(bool always)
{
    if (m_carrier && (always || m_carrier->IsStored()))
        m_carrier->Store(3);
}

void CCarrierTeach::setMessage(const std::string& text)
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

void CCarrierTeach::showResult(const std::string& text)
{
    setMessage(text);
    if (Assistant* a = assistant()) {
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_CANCEL, 0);
        a->setButtonText(AB_FINISH, "OK");
    }
}

void CCarrierTeach::showFailure(const std::string& text)
{
    m_failed = true;
    engine::showFailurePage(assistant(), text, {.finishCaption = "OK"});
}

int CCarrierTeach::done()
{
    if (m_failed)  // the failure page's OK: nothing was stored
        return cancel();
    notifyController(3);  // TeachingFinished
    return 0;
}

int CCarrierTeach::cancel()
{
    markCancelled();
    notifyController(4);  // TeachingCancelled
    return 0;
}

// ---------------------------------------------------------------------------------------
// CTeachWaffle

namespace {

constexpr const char* kWaffleAt[3] = {
    "The head is above the upper left corner of the cavity in row 1, column 1.\r\nAdjust the coordinates of this "
    "point if necessary and press \"Verify\" to proceed to the next point, or press \"Finish\" to complete.",
    "The head is above the lower right corner of the cavity in row 1, column 1.\r\nAdjust the coordinates of this "
    "point if necessary and press \"Verify\" to proceed to the next point, or press \"Finish\" to complete.",
    "The head is above the upper left corner of the cavity in the last row, last column.\r\nAdjust the coordinates "
    "of this point if necessary and press \"Verify\" to proceed to the next point, or press \"Finish\" to complete."};

}  // namespace

CTeachWaffle::CTeachWaffle(const std::string& carrierName, Assistant* assistant, AppController* controller)
    : CCarrierTeach(carrierNamed(controller, carrierName), assistant, controller, kStates, engine::LOCATION_PICK_UP,
                    MVT_PICK_SITE),
      CThreePointTeach(this)
{
    if (Assistant* a = this->assistant())
        a->setHeader("Teaching Waffle");
    fillThreePointTable(ST_END);
    fire(EV_NEXT);
}

int CTeachWaffle::startPage()
{
    setMessage("Place the head above the upper left corner of the cavity in row 1, column 1 and press \"Next\".");
    if (Assistant* a = assistant()) {
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 0);
    }
    return 1;
}

void CTeachWaffle::readPoint(Point& point) { takePoint(point); }

void CTeachWaffle::moveOver(const Point& point, const char* moving) { moveOverPoint(point, moving); }

std::string CTeachWaffle::placeText(int index) const
{
    return index == 1 ? "Place the head above the lower right corner of the cavity in row 1, column 1 and press "
                        "\"Next\"."
                      : "Place the head above the upper left corner of the cavity in the last row, last column and "
                        "press \"Next\".";
}

std::string CTeachWaffle::overText(int index) const { return kWaffleAt[index]; }

bool CTeachWaffle::thirdPointNeeded()
{
    DieCarrier* c = carrier();
    return !(c && c->getColumns() == 1 && c->getRows() == 1);
}

int CTeachWaffle::resultPage()
{
    rotateBack(m_p, 3);
    auto* waffle = dynamic_cast<MatrixCarrier*>(carrier());
    if (waffle) {
        const double length = std::fabs(m_p[1].x - m_p[0].x), width = std::fabs(m_p[1].y - m_p[0].y);
        if (length < kSameHeadPoint || width < kSameHeadPoint) {
            showFailure("Waffle teaching failed.\r\nBoth corners of the cavity were shown at one place.");
            return 1;
        }
        if (!pitchTaught(m_p[2].x - m_p[0].x, waffle->getColumns()) ||
            !pitchTaught(m_p[2].y - m_p[0].y, waffle->getRows())) {
            showFailure("Waffle teaching failed.\r\nThe last cavity was shown where the first one is: the index "
                        "would be 0.");
            return 1;
        }
        double dieWidth = 0, dieHeight = 0;
        const double slack = 1.0 - kPocketTolerance;
        if (dieSizeOf(controller(), waffle->getName().str(), dieWidth, dieHeight) &&
            !((length >= slack * dieWidth && width >= slack * dieHeight) ||
              (length >= slack * dieHeight && width >= slack * dieWidth))) {
            showFailure("Waffle teaching failed.\r\nThe cavity taught is smaller than the die.");
            return 1;
        }
        waffle->setCavityLength(std::fabs(m_p[1].x - m_p[0].x));
        waffle->setCavityWidth(std::fabs(m_p[1].y - m_p[0].y));
        waffle->setXPitch(pitchOf(m_p[2].x - m_p[0].x, waffle->getColumns()));
        waffle->setYPitch(pitchOf(m_p[2].y - m_p[0].y, waffle->getRows()));
        storeCarrier(false);
    }
    showResult("Waffle teaching has succesfully finished.\r\nX index = " +
               number(waffle ? waffle->getXPitch() : 0.0) + ", Y index = " +
               number(waffle ? waffle->getYPitch() : 0.0) + "\r\nX pocket dimension = " +
               number(waffle ? waffle->getCavityLength() : 0.0) + ", Y pocket dimension = " +
               number(waffle ? waffle->getCavityWidth() : 0.0));
    return 1;
}

int CTeachWaffle::closeResult() { return done(); }

int CTeachWaffle::cancelTeaching() { return cancel(); }

// ---------------------------------------------------------------------------------------
// The two-point wizards

namespace {

constexpr const char* kGridFirstPrompt =
    "Place the head above the upper left corner of the die in row 1, column 1 and press \"Next\".";
constexpr const char* kGridSecondPrompt =
    "Place the head above the upper left corner of the die in the last row, last column and press \"Next\".";
constexpr const char* kGridAtFirst =
    "The head is above the upper left corner of the die in row 1, column 1.\r\nAdjust the coordinates of this point "
    "if necessary and press \"Verify\" to proceed to the next point, or press \"Finish\" to complete.";
constexpr const char* kGridAtSecond =
    "The head is above the upper left corner of the die in the last row, last column.\r\nAdjust the coordinates of "
    "this point if necessary and press \"Verify\" to proceed to the next point, or press \"Finish\" to complete.";
constexpr const char* kCavityFirstPrompt =
    "Place the head above the upper left corner of the die and press \"Next\".";
constexpr const char* kCavitySecondPrompt =
    "Place the head above the lower right corner of the die and press \"Next\".";
constexpr const char* kCavityAtFirst =
    "The head is above the upper left corner of the die. \r\nAdjust the coordinates of this point if necessary and "
    "press \"Verify\" to proceed to the next point, or press \"Finish\" to complete.";
constexpr const char* kCavityAtSecond =
    "The head is above the lower right corner of the die. \r\nAdjust the coordinates of this point if necessary and "
    "press \"Verify\" to proceed to the next point, or press \"Finish\" to complete.";
constexpr const char* kCavityAtFirstAgain =
    "The head is above the upper left corner of the die.\r\nAdjust the coordinates of this point if necessary and "
    "press \"Verify\" to proceed to the next point, or press \"Finish\" to complete.";

const CTeachTwoPoints::Kind kGelPack{
    "Teaching Gel Pack", engine::LOCATION_PICK_UP, MVT_PICK_SITE, true, false,
    "Gel pack containing only one row and one column doesn't require teaching.", kGridFirstPrompt, kGridSecondPrompt,
    kGridAtFirst, kGridAtSecond, kGridAtFirst, "Gel Pack teaching has succesfully finished.\r\nX index = ",
    ", Y index = "};
const CTeachTwoPoints::Kind kSilverSinter{
    "Teaching Silver Sinter", engine::LOCATION_PICK_UP, MVT_PICK_SITE, true, false,
    "Silver Sintering film containing only one row and one column doesn't require teaching.", kGridFirstPrompt,
    kGridSecondPrompt, kGridAtFirst, kGridAtSecond, kGridAtFirst,
    "Silver Sintering film teaching has successfully finished.\r\nX index = ", ", Y index = "};
const CTeachTwoPoints::Kind kWorkholder{
    "Teaching Workholder", engine::LOCATION_WORK_HOLDER, MVT_BOND_SITE, false, false, nullptr, kCavityFirstPrompt,
    kCavitySecondPrompt, kCavityAtFirst, kCavityAtSecond, kCavityAtFirstAgain,
    "Workholder teaching has succesfully finished.\r\nWorkholder Cavity Length = ",
    ", Workholder Cavity Height = "};
const CTeachTwoPoints::Kind kReelFeeder{
    "Teaching Reel Feeder", engine::LOCATION_NONE, MVT_UNDEFINED, false, true, nullptr, kCavityFirstPrompt,
    kCavitySecondPrompt, kCavityAtFirst, kCavityAtSecond, kCavityAtFirstAgain,
    "Reel Feeder teaching has succesfully finished.\r\nReel Feeder Cavity Length = ",
    ", Reel Feeder Cavity Height = "};

}  // namespace

CTeachTwoPoints::CTeachTwoPoints(DieCarrier* carrier, const Kind& kind, Assistant* assistant,
                                 AppController* controller)
    : CCarrierTeach(carrier, assistant, controller, kStates, kind.locationMode, kind.moveType), m_kind(kind)
{
    if (Assistant* a = this->assistant())
        a->setHeader(kind.header);
    setCell(ST_START, EV_NEXT, this, ST_FIRST_POINT, &CTeachTwoPoints::start, nullptr);
    setCell(ST_FIRST_POINT, EV_NEXT, this, ST_SECOND_POINT, &CTeachTwoPoints::takeFirstPoint, nullptr);
    setCell(ST_SECOND_POINT, EV_NEXT, this, ST_VERIFY, &CTeachTwoPoints::takeSecondPoint, nullptr);
    setCell(ST_VERIFY, EV_NEXT, this, ST_VERIFY_FIRST, &CTeachTwoPoints::moveToFirstPoint, nullptr);
    setCell(ST_VERIFY, EV_FINISH, this, ST_RESULT, &CTeachTwoPoints::finish, nullptr);
    setCell(ST_VERIFY_FIRST, EV_NEXT, this, ST_VERIFY_SECOND, &CTeachTwoPoints::retakeFirstPoint, nullptr);
    setCell(ST_VERIFY_FIRST, EV_FINISH, this, ST_RESULT, &CTeachTwoPoints::finishAtFirstPoint, nullptr);
    setCell(ST_VERIFY_SECOND, EV_NEXT, this, ST_VERIFY_FIRST, &CTeachTwoPoints::retakeSecondPoint, nullptr);
    setCell(ST_VERIFY_SECOND, EV_FINISH, this, ST_RESULT, &CTeachTwoPoints::finishAtSecondPoint, nullptr);
    for (int32_t state = ST_FIRST_POINT; state <= ST_VERIFY_SECOND; ++state)
        setCell(state, EV_CANCEL, this, ST_END, &CTeachTwoPoints::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_END, &CTeachTwoPoints::done, nullptr);
    fire(EV_NEXT);
}

int CTeachTwoPoints::start()
{
    DieCarrier* c = carrier();
    Assistant* a = assistant();
    if (m_kind.oneByOne && c && c->getColumns() == 1 && c->getRows() == 1) {
        // Nothing to teach: both pitches 0, and OK ends the wizard.
        setMessage(m_kind.oneByOne);
        if (a) {
            a->showButton(AB_CANCEL, 0);
            a->showButton(AB_BACK, 0);
            a->showButton(AB_NEXT, 0);
            a->showButton(AB_FINISH, 1);
            a->setButtonText(AB_FINISH, "OK");
        }
        if (auto* grid = dynamic_cast<MatrixCarrier*>(c)) {
            grid->setXPitch(0.0);
            grid->setYPitch(0.0);
        }
        storeCarrier(false);
        jumpTo(ST_RESULT);
        return 1;
    }
    setMessage(m_kind.firstPrompt);
    if (a) {
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 0);
    }
    return 1;
}

int CTeachTwoPoints::takeFirstPoint()
{
    takePoint(m_p[0]);
    setMessage(m_kind.secondPrompt);
    return 1;
}

int CTeachTwoPoints::takeSecondPoint()
{
    takePoint(m_p[1]);
    CThreePointTeach::showVerifyPage(assistant());
    return 1;
}

int CTeachTwoPoints::moveToFirstPoint()
{
    moveToPoint(m_p[0], kMovingFirst, m_kind.atFirst);
    return 1;
}

int CTeachTwoPoints::retakeFirstPoint()
{
    takePoint(m_p[0]);
    moveToPoint(m_p[1], kMovingSecond, m_kind.atSecond);
    return 1;
}

int CTeachTwoPoints::retakeSecondPoint()
{
    takePoint(m_p[1]);
    moveToPoint(m_p[0], kMovingFirst, m_kind.atFirstAgain);
    return 1;
}

int CTeachTwoPoints::finishAtFirstPoint()
{
    takePoint(m_p[0]);
    return finish();
}

int CTeachTwoPoints::finishAtSecondPoint()
{
    takePoint(m_p[1]);
    return finish();
}

int CTeachTwoPoints::finish()
{
    rotateBack(m_p, 2);
    DieCarrier* c = carrier();
    double first = 0.0, second = 0.0;
    if (m_kind.pitches) {
        if (auto* grid = dynamic_cast<MatrixCarrier*>(c)) {
            if (!pitchTaught(m_p[1].x - m_p[0].x, grid->getColumns()) ||
                !pitchTaught(m_p[1].y - m_p[0].y, grid->getRows())) {
                showFailure(std::string(m_kind.header) +
                            " failed.\r\nThe last die was shown where the first one is: the index would be 0.");
                return 1;
            }
            grid->setXPitch(pitchOf(m_p[1].x - m_p[0].x, grid->getColumns()));
            grid->setYPitch(pitchOf(m_p[1].y - m_p[0].y, grid->getRows()));
            storeCarrier(m_kind.storeAlways);
            first = grid->getXPitch();
            second = grid->getYPitch();
        }
    } else if (c) {
        c->setCavityLength(std::fabs(m_p[1].x - m_p[0].x));
        c->setCavityWidth(std::fabs(m_p[1].y - m_p[0].y));
        storeCarrier(m_kind.storeAlways);
        first = c->getCavityLength();
        second = c->getCavityWidth();
    }
    showResult(std::string(m_kind.result) + number(first) + m_kind.resultSeparator + number(second));
    return 1;
}

CTeachGelPack::CTeachGelPack(const std::string& carrierName, Assistant* assistant, AppController* controller)
    : CTeachTwoPoints(carrierNamed(controller, carrierName), kGelPack, assistant, controller)
{
}

CTeachSilverSinter::CTeachSilverSinter(const std::string& dieName, Assistant* assistant, AppController* controller)
    : CTeachTwoPoints(sinterFilmOf(controller, dieName), kSilverSinter, assistant, controller)
{
}

CTeachWorkholder::CTeachWorkholder(const std::string& carrierName, Assistant* assistant, AppController* controller)
    : CTeachTwoPoints(carrierNamed(controller, carrierName), kWorkholder, assistant, controller)
{
}

CTeachReelFeeder::CTeachReelFeeder(const std::string& carrierName, Assistant* assistant, AppController* controller)
    : CTeachTwoPoints(carrierNamed(controller, carrierName), kReelFeeder, assistant, controller)
{
}
