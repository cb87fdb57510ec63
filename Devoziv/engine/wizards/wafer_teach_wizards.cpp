// The wafer index and wafer centre teaching wizards.

#include "engine/wizards/wafer_teach_wizards.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/wizard_common.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr int32_t kPointWait = 20000;   // ms, the table to an edge point
constexpr int32_t kWaferCentreWait = 10000;  // ms, the table to the computed centre
// The second coordinate of a die shown may differ this much, relative, from the first's.
constexpr double kLineTolerance = 0.05;

constexpr const char* kCorrectCorner = " Correct the upper-left corner of the die  and click  \"Next\"";
constexpr const char* kLineError = "Different between two reference points more than 5%";
constexpr const char* kCountError = "Number of dice incorrect";
constexpr const char* kNoStepError = "The die shown is where the first one was: the index would be 0.\r\nPlease show the die the table moved to";
// Points closer than this are one point: no index or diameter comes from them (mm).
constexpr double kSameWaferPoint = 0.001;

// Takes a reference of the wizard's own with Remember() and hands the pointer back, so the
// constructor can fetch and hold in one expression. Null passes through untouched.
template <class T>
T* hold(T* object)
{
    if (object)
        object->Remember();
    return object;
}

// The counterpart of hold(). The exchange clears the pointer before Forget() runs, so the member
// never points at an object whose reference has been given up, and a second release does nothing.
template <class T>
void release(T*& object)
{
    if (object)
        std::exchange(object, nullptr)->Forget();
}

// A value as the pages show it: four decimals, a rounding remainder of zero without a sign.
std::string fixedNumber(double value) { return engine::formatFixed(std::fabs(value) < 0.00005 ? 0.0 : value, 4); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Common part

CWaferTeach::CWaferTeach(const std::string& waferName, Assistant* assistant, AppController* controller,
                         int32_t states)
    : ITeachMachine(assistant, controller, states, kTeachEvents, engine::LOCATION_NONE)
{
    // The table and the wafer are both reached through the bonder, so without a controller or
    // bonder all three stay null and the later methods have to cope with that.
    m_bonder = hold(controller ? controller->getBonder() : nullptr);
    m_table = hold(m_bonder ? m_bonder->getWaferDevice() : nullptr);
    // The name may belong to a die carrier that is not a Wafer; the cast then gives null, just as
    // for a missing one.
    m_wafer = hold(m_bonder ? dynamic_cast<Wafer*>(m_bonder->getDieCarrierByName(PtString(waferName))) : nullptr);
    // A bracket of its own inside the base's: the destructor closes it.
    if (Assistant* a = this->assistant()) {
        a->start();
        a->reset();
    }
}

CWaferTeach::~CWaferTeach()
{
    // The assistant is stopped first, while the held objects still exist; stopAssistant() is
    // noexcept, so the three releases below are reached.
    engine::wizard::stopAssistant(assistant());
    release(m_wafer);
    release(m_table);
    release(m_bonder);
}

// The wafer position now under the head. Without a bonder it is 0, 0, which a caller cannot tell
// from a real reading at the origin.
CWaferTeach::Point CWaferTeach::readPoint() const
{
    if (!m_bonder)
        return {};
    return {m_bonder->getWaferX(), m_bonder->getWaferY()};
}

// The move is absolute and in table coordinates, so the wafer point is converted by the bonder
// first. With timeOut 0 the call does not wait for the table; the index wizard uses that, as its
// next reading comes only after the operator presses a button.
void CWaferTeach::tableTo(double x, double y, int32_t timeOut) const
{
    if (!m_table || !m_bonder)
        return;
    m_table->absMoveXY(m_bonder->toWaferTableX(x), m_bonder->toWaferTableY(y));
    if (timeOut)
        m_table->wt(timeOut);
}

void CWaferTeach::setMessage(const std::string& text) const
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

// Handlers call this and then return 1, which keeps the run going until OK is pressed. OK is the
// Finish button, so errorState needs a cell for EV_FINISH; in both wizards that cell runs
// cancel(), and a failed teaching therefore ends as a cancelled one.
void CWaferTeach::errorPage(const std::string& text, int32_t errorState)
{
    if (Assistant* a = assistant()) {
        a->showButton(AB_CANCEL, 0);
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_FINISH, 1);
        a->setButtonText(AB_FINISH, "OK");
        a->showError(text);
        a->show();
    }
    jumpTo(errorState);
}

int CWaferTeach::done()
{
    notifyController(3);  // TeachingFinished
    return 0;
}

int CWaferTeach::cancel()
{
    // runWizard() asks wasCancelled() after the loop, and this mark makes it return 0 instead of
    // 1.
    markCancelled();
    notifyController(4);  // TeachingCancelled
    return 0;
}

// ---------------------------------------------------------------------------------------
// X and Y index

CTeachWaferIndexes::CTeachWaferIndexes(const std::string& waferName, Assistant* assistant, AppController* controller)
    : CWaferTeach(waferName, assistant, controller, kStates)
{
    // Written with this-> because the constructor's parameter of the same name hides the method.
    if (Assistant* a = this->assistant()) {
        a->setButtonVisible(AB_CANCEL, 1);
        a->setButtonVisible(AB_NEXT, 1);
        a->setButtonVisible(AB_FINISH, 0);
        a->setButtonVisible(AB_BACK, 0);
        a->setHeader("Teaching Wafer X  and Y Indexes");
    }
    using W = CTeachWaferIndexes;
    // Each cell gives a state, a button event, the state to go to and the handler to run. A
    // handler therefore finishes the page being left (reads the count or the position) and sets up
    // the page of the next state.
    setCell(ST_START, EV_NEXT, this, ST_CURRENT, &W::start, nullptr);
    setCell(ST_CURRENT, EV_NEXT, this, ST_X_COUNT, &W::askCountX, nullptr);
    setCell(ST_X_COUNT, EV_NEXT, this, ST_X_STEP, &W::takeFirstX, nullptr);
    // The step state leads back to itself, one round for each die shown. Only EV_FINISH leaves it
    // for the next page, and stepX() shows that button once enough dice have been read.
    setCell(ST_X_STEP, EV_NEXT, this, ST_X_STEP, &W::stepX, nullptr);
    setCell(ST_X_STEP, EV_FINISH, this, ST_Y_START, &W::saveX, nullptr);
    setCell(ST_Y_START, EV_NEXT, this, ST_Y_COUNT, &W::askCountY, nullptr);
    setCell(ST_Y_COUNT, EV_NEXT, this, ST_Y_STEP, &W::takeFirstY, nullptr);
    setCell(ST_Y_STEP, EV_NEXT, this, ST_Y_STEP, &W::stepY, nullptr);
    setCell(ST_Y_STEP, EV_FINISH, this, ST_RESULT, &W::saveY, nullptr);
    for (int32_t s : {ST_CURRENT, ST_X_COUNT, ST_X_STEP, ST_Y_START, ST_Y_COUNT, ST_Y_STEP})
        setCell(s, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_ERROR, EV_FINISH, this, ST_RESULT, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_RESULT, &W::done, nullptr);
    // Leaves ST_START at once, so start() puts up the first page from within the constructor. It
    // has to come after the cells are set, and it is why ST_START needs no cancel cell.
    fire(EV_NEXT);
}

// The whole text must be a number: "12" gives 12, while "12a", an empty text or a number too large
// for a long gives 0. A negative number is returned as it is, so callers must reject everything
// below 1.
long CTeachWaferIndexes::takeCount() const
{
    Assistant* a = assistant();
    const std::string text = a ? a->takeInput() : std::string();
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good count look wrong.
    errno = 0;
    char* end = nullptr;
    const long count = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno || !end || *end != '\0')
        return 0;
    return count;
}

// Stores the wafer only when IsStored() holds; otherwise the new index is just set on it. The
// centre wizard's save() has no such condition.
void CTeachWaferIndexes::storeWafer() const
{
    if (m_wafer && m_wafer->IsStored())
        m_wafer->Store(3);
}

// The gate of the index wizard: a missing or unaligned wafer goes to ST_ERROR, from where only OK
// leads on. The later handlers can be reached only past this check, which is why they use m_wafer
// without testing it.
int CTeachWaferIndexes::start()
{
    if (!m_wafer || !m_wafer->getAlignTaught()) {
        errorPage("Wafer must be aligned.", ST_ERROR);
        return 1;
    }
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "Next");
        a->setButtonText(AB_CANCEL, "Cancel");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_CANCEL, 1);
        a->setMessage("Current X index =  " + fixedNumber(m_wafer->getXIndex()) + "\r\nCurrent Y index = " +
                      fixedNumber(m_wafer->getYIndex()) +
                      "\r\nIf your want to reteach press \"Next\" or press \"Cancel\" to exit ");
        a->show();
    }
    return 1;
}

int CTeachWaferIndexes::askCountX()
{
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "Next ");
        a->setButtonText(AB_CANCEL, "Cancel");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_CANCEL, 1);
        a->setMessage(" Move to the upper-left corner of the die  \r\n  Enter the number of dice  click  \"Next\"");
        a->show();
        a->askInput("Number of dice", PT_LONG, std::to_string(m_countX));
    }
    return 1;
}

// Runs when Next is pressed on the count page, with the head on the first die's corner. That
// position becomes the fixed origin of the row, and the table moves on by the index the wafer has
// now, as a first guess the operator then corrects.
int CTeachWaferIndexes::takeFirstX()
{
    setMessage(kCorrectCorner);
    if (Assistant* a = assistant())
        a->show();
    m_countX = takeCount();
    if (m_countX <= 0) {
        errorPage(kCountError, ST_ERROR);
        return 1;
    }
    // Must be read before the table moves, as every later pitch is measured from this point.
    m_p1 = readPoint();
    tableTo(m_p1.x + m_wafer->getXIndex(), m_p1.y, 0);
    // From here on m_stepsX is the number of pitches between m_p1 and the die being shown, which
    // makes it the divisor in stepX().
    ++m_stepsX;
    return 1;
}

// Refines the index with each die, always over the whole distance from the first one, so a small
// error in placing the corner is divided by more and more pitches. Example with m_p1.x = 10: a
// corner at 15.02 after one step gives 5.02, and the table goes to 10 + 2 * 5.02 = 20.04;
// corrected there to 20.06, the index becomes 10.06 / 2 = 5.03.
int CTeachWaferIndexes::stepX()
{
    setMessage(kCorrectCorner);
    if (Assistant* a = assistant())
        a->show();
    m_p2 = readPoint();
    // The index is the pitch along the line; the die shown may stray from the line by 5 %
    // of it, wherever the line lies on the wafer.
    const double xIndex = std::fabs(m_p2.x - m_p1.x) / m_stepsX;
    if (xIndex < kSameWaferPoint) {
        errorPage(kNoStepError, ST_ERROR);
        return 1;
    }
    // The limit is 5 % of one pitch, however many steps lie between the points: with an index of 5
    // the row may stray 0.25 in y.
    if (std::fabs(m_p2.y - m_p1.y) > kLineTolerance * xIndex) {
        errorPage(kLineError, ST_ERROR);
        return 1;
    }
    // Assigned only after both checks, so a rejected reading never becomes the index that saveX()
    // writes.
    m_xIndex = xIndex;
    ++m_stepsX;
    tableTo(m_p1.x + m_stepsX * m_xIndex, m_p1.y, 0);
    // With a count of 3 the steps go from 1 to 3 in two readings, so the last index spans the two
    // pitches between three dice. Counts of 1 and 2 both end after one reading. Finish then takes
    // the place of Next, wearing its caption.
    if (m_stepsX >= m_countX) {
        if (Assistant* a = assistant()) {
            a->setButtonText(AB_FINISH, "Next ");
            a->showButton(AB_FINISH, 1);
            a->showButton(AB_NEXT, 0);
            a->setMessage(" Calculated index X = " + fixedNumber(m_xIndex) + " \r\nClick \"Next\"to save index X");
            a->show();
        }
    }
    return 1;
}

int CTeachWaferIndexes::saveX()
{
    if (Assistant* a = assistant()) {
        // ST_Y_START has cells for Next and Cancel only, so the two buttons are swapped back.
        a->showButton(AB_FINISH, 0);
        a->showButton(AB_NEXT, 1);
        a->setMessage(" \r\nClick \"Next\"to teach index Y"
                      "\r\nClick \"Cancel\"  to exit");
        a->show();
    }
    // X is written before the Y pass begins; cancelling during Y does not undo it.
    m_wafer->setXIndex(m_xIndex);
    storeWafer();
    notifyController(3);  // TeachingFinished; the Y pass follows
    return 1;
}

int CTeachWaferIndexes::askCountY()
{
    if (Assistant* a = assistant()) {
        a->setMessage(" Move to the upper-left corner of the die in column \r\n Enter the number of dice  click  "
                      "\"Next\"");
        a->show();
        a->askInput("Number of dice", PT_LONG, std::to_string(m_countY));
    }
    return 1;
}

// The same as takeFirstX() along a column. m_p1 and m_p2 are shared by both passes, which works
// because the X index has already been saved when Y overwrites them.
int CTeachWaferIndexes::takeFirstY()
{
    setMessage(kCorrectCorner);
    if (Assistant* a = assistant())
        a->show();
    m_countY = takeCount();
    if (m_countY <= 0) {
        errorPage(kCountError, ST_ERROR);
        return 1;
    }
    m_p1 = readPoint();
    tableTo(m_p1.x, m_p1.y + m_wafer->getYIndex(), 0);
    ++m_stepsY;
    return 1;
}

// As stepX() with the axes exchanged: the pitch comes from y and the stray is measured in x. The
// page text is not set again here, so the one from takeFirstY() stays until the last die.
int CTeachWaferIndexes::stepY()
{
    m_p2 = readPoint();
    const double yIndex = std::fabs(m_p2.y - m_p1.y) / m_stepsY;
    if (yIndex < kSameWaferPoint) {
        errorPage(kNoStepError, ST_ERROR);
        return 1;
    }
    if (std::fabs(m_p2.x - m_p1.x) > kLineTolerance * yIndex) {
        errorPage(kLineError, ST_ERROR);
        return 1;
    }
    m_yIndex = yIndex;
    ++m_stepsY;
    tableTo(m_p1.x, m_p1.y + m_stepsY * m_yIndex, 0);
    if (m_stepsY >= m_countY) {
        if (Assistant* a = assistant()) {
            a->setButtonText(AB_FINISH, "Next ");
            a->showButton(AB_FINISH, 1);
            a->showButton(AB_NEXT, 0);
            a->setMessage(" Calculated index Y = " + fixedNumber(m_yIndex) + " \r\nClick \"Next\"to save index Y");
            a->show();
        }
    }
    return 1;
}

int CTeachWaferIndexes::saveY()
{
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_FINISH, "Finish");
        a->showButton(AB_FINISH, 1);
        a->showButton(AB_NEXT, 0);
        // ST_RESULT answers only Finish, so Cancel is hidden. TeachingFinished for the Y pass is
        // sent by done() when that button is pressed.
        a->showButton(AB_CANCEL, 0);
    }
    m_wafer->setYIndex(m_yIndex);
    storeWafer();
    setMessage("Calculated Y Index: " + fixedNumber(m_yIndex));
    if (Assistant* a = assistant())
        a->show();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Centre and diameter

CTeachWaferCenter::CTeachWaferCenter(const std::string& waferName, Assistant* assistant, AppController* controller)
    : CWaferTeach(waferName, assistant, controller, kStates)
{
    setMessage("");
    if (Assistant* a = this->assistant()) {
        a->setHeader("Teach Wafer Center and Diameter ");
        a->show();
    }
    using W = CTeachWaferCenter;
    setCell(ST_START, EV_NEXT, this, ST_METHOD, &W::start, nullptr);
    // The method page uses Next for two points and Finish for three; start() gives the buttons
    // those captions.
    setCell(ST_METHOD, EV_NEXT, this, ST_TWO_FIRST, &W::twoPointStart, nullptr);
    setCell(ST_METHOD, EV_FINISH, this, ST_THREE_FIRST, &W::threePointStart, nullptr);
    setCell(ST_TWO_FIRST, EV_NEXT, this, ST_TWO_SECOND, &W::twoPointSecond, nullptr);
    setCell(ST_TWO_SECOND, EV_NEXT, this, ST_RESULT, &W::compute, nullptr);
    setCell(ST_RESULT, EV_NEXT, this, ST_END, &W::save, nullptr);
    setCell(ST_THREE_FIRST, EV_NEXT, this, ST_THREE_SECOND, &W::threePointSecond, nullptr);
    setCell(ST_THREE_SECOND, EV_NEXT, this, ST_THREE_THIRD, &W::threePointThird, nullptr);
    setCell(ST_THREE_THIRD, EV_NEXT, this, ST_THREE_SELECTED, &W::threePointsSelected, nullptr);
    setCell(ST_THREE_SELECTED, EV_NEXT, this, ST_CORRECT_FIRST, &W::correctFirst, nullptr);
    setCell(ST_CORRECT_FIRST, EV_NEXT, this, ST_CORRECT_SECOND, &W::correctSecond, nullptr);
    setCell(ST_CORRECT_SECOND, EV_NEXT, this, ST_CORRECT_THIRD, &W::correctThird, nullptr);
    // Verifying runs in a circle through the three points until Finish is pressed.
    setCell(ST_CORRECT_THIRD, EV_NEXT, this, ST_CORRECT_FIRST, &W::correctFirst, nullptr);
    for (int32_t s : {ST_THREE_SELECTED, ST_CORRECT_FIRST, ST_CORRECT_SECOND, ST_CORRECT_THIRD})
        setCell(s, EV_FINISH, this, ST_RESULT, &W::compute, nullptr);
    // Relies on the states from ST_METHOD to ST_CORRECT_THIRD being numbered without a gap.
    // ST_RESULT lies in that range, so Cancel on the result page still drops the computed centre
    // before save() writes it.
    for (int32_t s = ST_METHOD; s <= ST_CORRECT_THIRD; ++s)
        setCell(s, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_ERROR, EV_FINISH, this, ST_END, &W::cancel, nullptr);
    setCell(ST_END, EV_FINISH, this, ST_END, &W::done, nullptr);
    fire(EV_NEXT);
}

// The centre is equally far from p1 and p3 and from p1 and p2, which gives two linear equations,
// a*cx + c*cy + e = 0 and b*cx + d*cy + f = 0, solved by determinants. Example: (2,0), (1,1),
// (0,0) give a=2, c=0, b=-1, d=1, e=-2, f=1 and det=2, hence the centre 1, 0 and the diameter 2.
bool CTeachWaferCenter::circleThrough(const double p1[2], const double p2[2], const double p3[2], double& cx,
                                      double& cy, double& diameter)
{
    const double a = p1[0] - p3[0], c = p1[1] - p3[1];
    const double b = p2[0] - p1[0], d = p2[1] - p1[1];
    const double e = -(p1[0] * p1[0] - p3[0] * p3[0] + p1[1] * p1[1] - p3[1] * p3[1]) / 2.0;
    const double f = -(p2[0] * p2[0] - p1[0] * p1[0] + p2[1] * p2[1] - p1[1] * p1[1]) / 2.0;
    const double det = a * d - b * c;
    // The determinant is zero when the points lie on one line or two of them coincide. The outputs
    // are then left as they were.
    if (det == 0.0)
        return false;
    cx = (f * c - e * d) / det;
    cy = (e * b - f * a) / det;
    diameter = 2.0 * std::sqrt((p1[1] - cy) * (p1[1] - cy) + (p1[0] - cx) * (p1[0] - cx));
    return true;
}

CWaferTeach::Point CTeachWaferCenter::expected(int index) const
{
    const double cx = m_wafer ? m_wafer->getCenterX() : 0.0, cy = m_wafer ? m_wafer->getCenterY() : 0.0;
    const double d = m_wafer ? m_wafer->getDiameter() : 0.0, r = d / 2.0;
    // The second point is the first one mirrored through the stored centre, so m_p[0] must already
    // hold the operator's reading. With the centre at 50, 50 and a first point at 149, 52 the
    // table goes to -49, 48.
    if (m_twoPoints)
        return index == 0 ? Point{cx + r, cy} : Point{2.0 * cx - m_p[0].x, 2.0 * cy - m_p[0].y};
    // The three points lie 120 degrees apart: upper left, upper right and bottom. d / 4 is r * sin
    // 30. For a diameter of 200 around 0, 0 they are about (-86.6, 50), (86.6, 50) and (0, -100).
    const double cos30 = std::cos(std::acos(-1.0) / 6.0);
    switch (index) {
    case 0: return {cx - r * cos30, cy + d / 4.0};
    case 1: return {cx + r * cos30, cy + d / 4.0};
    default: return {cx, cy - r};
    }
}

void CTeachWaferCenter::showPoint(const Point& p)
{
    if (controller())
        controller()->moveWaferToEjector();
    tableTo(p.x, p.y, kPointWait);
}

int CTeachWaferCenter::start()
{
    if (Assistant* a = assistant()) {
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 1);
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_BACK, 0);
        a->setButtonText(AB_FINISH, "3Pt Method");
        a->setButtonText(AB_NEXT, "2Pt Method");
        a->setMessage("Select 2 or 3 Points method");
    }
    return 1;
}

int CTeachWaferCenter::twoPointStart()
{
    if (Assistant* a = assistant()) {
        a->showButton(AB_FINISH, 0);
        a->setButtonText(AB_NEXT, "Next");
    }
    // Set before expected() is called, which picks its geometry by this flag; compute() reads it
    // again at the end.
    m_twoPoints = 1;
    if (m_table)
        m_table->postDeviceOn();
    // Only the expected place for now; twoPointSecond() replaces it with the position the operator
    // settled on.
    m_p[0] = expected(0);
    showPoint(m_p[0]);
    setMessage("Move camera to the first diagonal position\nPress \"Next\" to move to the second diagonal position");
    if (Assistant* a = assistant())
        a->show();
    return 1;
}

int CTeachWaferCenter::twoPointSecond()
{
    Assistant* a = assistant();
    if (a) {
        a->setButtonText(AB_NEXT, "Next");
        a->setButtonText(AB_CANCEL, "Cancel");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_CANCEL, 1);
    }
    // Read before the table moves and before expected(1), which mirrors this very point.
    m_p[0] = readPoint();
    setMessage("Camera moving to the next  position ");
    if (a)
        a->show();
    m_p[1] = expected(1);
    tableTo(m_p[1].x, m_p[1].y, kPointWait);
    setMessage("Move camera to the second diagonal position\nPress \"Next\" to Finish");
    if (a)
        a->show();
    return 1;
}

int CTeachWaferCenter::threePointStart()
{
    m_twoPoints = 0;
    if (Assistant* a = assistant()) {
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 0);
        a->setButtonText(AB_NEXT, "Next");
        a->setMessage("Select 1st point at the Wafer edge and \nclick \"Next\" to move to the 2nd point");
        a->show();
    }
    if (m_table)
        m_table->postDeviceOn();
    m_p[0] = expected(0);
    showPoint(m_p[0]);
    return 1;
}

// Next confirms the point on show, so each handler of this chain stores the point before it and
// then moves to its own. The text for the new point is put up first because showPoint() waits for
// the table.
int CTeachWaferCenter::threePointSecond()
{
    setMessage("Select 2nd point at the Wafer edge and \nclick \"Next\" to move to the 3rd point");
    if (Assistant* a = assistant())
        a->show();
    m_p[0] = readPoint();
    m_p[1] = expected(1);
    showPoint(m_p[1]);
    return 1;
}

int CTeachWaferCenter::threePointThird()
{
    setMessage("Select the 3rd point at the Wafer edge");
    if (Assistant* a = assistant())
        a->show();
    m_p[1] = readPoint();
    m_p[2] = expected(2);
    showPoint(m_p[2]);
    return 1;
}

// Takes the third point and leaves the table there, so the operator can go straight to the result
// or start verifying.
int CTeachWaferCenter::threePointsSelected()
{
    if (Assistant* a = assistant()) {
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_FINISH, 1);
        a->setButtonText(AB_NEXT, "Verify");
        a->setButtonText(AB_FINISH, "Finish");
        a->setMessage("Three points have been selected. You can finish or verify the teaching");
        a->show();
    }
    m_p[2] = readPoint();
    return 1;
}

int CTeachWaferCenter::correctFirst()
{
    if (Assistant* a = assistant()) {
        a->setButtonText(AB_NEXT, "Verify");
        a->showButton(AB_FINISH, 1);
        a->setButtonText(AB_FINISH, "Finish");
        a->setMessage("Correct the 1st point if needed");
        a->show();
    }
    // Reached from ST_THREE_SELECTED and from ST_CORRECT_THIRD; in both the third point is the one
    // on show, so it is read again before the table leaves it.
    m_p[2] = readPoint();
    showPoint(m_p[0]);
    return 1;
}

int CTeachWaferCenter::correctSecond()
{
    setMessage("Correct the 2nd point if needed");
    if (Assistant* a = assistant())
        a->show();
    // As in the first pass, the reading belongs to the point being left, here the first, and must
    // come before the move to the second.
    m_p[0] = readPoint();
    showPoint(m_p[1]);
    return 1;
}

int CTeachWaferCenter::correctThird()
{
    setMessage("Correct the 3rd point if needed");
    if (Assistant* a = assistant())
        a->show();
    m_p[1] = readPoint();
    showPoint(m_p[2]);
    return 1;
}

// Two points give the centre as their midpoint and the diameter as their distance: (149, 52) and
// (-49, 48) give 50, 50 and about 198.04. Three points go through circleThrough(). The results
// stay in the members until save().
int CTeachWaferCenter::compute()
{
    if (Assistant* a = assistant()) {
        // ST_RESULT has cells for Next and Cancel only. Should the points be unusable, errorPage()
        // sets the buttons anew after this.
        a->showButton(AB_FINISH, 0);
        a->showButton(AB_NEXT, 1);
        a->setButtonText(AB_NEXT, "Ok");
    }
    if (m_twoPoints) {
        m_p[1] = readPoint();
        m_cx = (m_p[0].x + m_p[1].x) / 2.0;
        m_cy = (m_p[0].y + m_p[1].y) / 2.0;
        m_diameter = std::hypot(m_p[1].x - m_p[0].x, m_p[1].y - m_p[0].y);
        if (m_diameter < kSameWaferPoint) {  // one edge point shown twice
            errorPage("Wafer center is wrong", ST_ERROR);
            return 1;
        }
    } else {
        const double p1[2] = {m_p[0].x, m_p[0].y}, p2[2] = {m_p[1].x, m_p[1].y}, p3[2] = {m_p[2].x, m_p[2].y};
        if (!circleThrough(p1, p2, p3, m_cx, m_cy, m_diameter)) {
            errorPage("Wafer center is wrong", ST_ERROR);
            return 1;
        }
    }
    // The computed centre is brought under the head before the result is shown, so the operator
    // can judge it there before pressing Ok.
    tableTo(m_cx, m_cy, kWaferCentreWait);
    setMessage("Calibration is finished successfully\r\nX Wafer center =  " + fixedNumber(m_cx) +
               "\r\nY Wafer center = " + fixedNumber(m_cy) + "\r\nWafer diameter  = " + fixedNumber(m_diameter));
    if (Assistant* a = assistant())
        a->show();
    return 1;
}

// The only place where the wafer is changed. The 0 returned ends the run, so TeachingFinished is
// sent here instead of being left to done().
int CTeachWaferCenter::save()
{
    if (m_wafer) {
        m_wafer->setCenterX(m_cx);
        m_wafer->setCenterY(m_cy);
        m_wafer->setDiameter(m_diameter);
        m_wafer->Store(3);
    }
    notifyController(3);  // TeachingFinished
    return 0;
}
