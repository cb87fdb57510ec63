// The site teaching commands: the operator brings the head's camera over a bond site of a
// single cell, a multi cell or an application, an application's pick-up or sinter site, a
// tray's site or the tray's reference point and presses Finish; the operation reads the
// axes and stores the site. A site taught before (its run-time mark set) is first driven to
// where it is expected.
//
// A command that names an object or a site index that does not exist refuses (code 2)
// before it shows anything.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/teach_sites_wizard.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using engine::Held;

// About 66 minutes (4,000,000 ms), applied to each axis wait on its own and not to the drive as a
// whole.
constexpr int32_t kMoveWaitMs = 4000000;  // the waits of the moves to a site's expected place
// Passed to wt as the time-out for focus moves and for the whole drive to a tray site.
constexpr int32_t kNoLimit = -1;
// TeachBondSite compares with "greater than", so an X of 0.0005 or exactly 0.001 counts as unset
// and 0.002 as set. The other site commands look at the run-time mark instead.
constexpr double kUnset = 0.001;          // a site's X or focus this close to 0 was never set
constexpr const char* kSiteNotFound = "The site not found";

std::string fixed4(double v) { return engine::formatFixed(v, 4); }
std::string location(double x, double y) { return "X = " + fixed4(x) + ", Y = " + fixed4(y); }

using engine::positionOf;


// The machine the pages read and move; any part may be missing.
struct Machine {
    // Members are initialised in the order they are declared, not the order listed here. bonder
    // must therefore stay declared before head, and both before the axes that are fetched through
    // them.
    explicit Machine(AppController& controller)
        : bonder(controller.getBonder()), head(bonder ? bonder->getHead() : nullptr),
          x(head ? head->getXAxis() : nullptr), y(head ? head->getYAxis() : nullptr),
          t(head ? head->getTAxis() : nullptr), focus(head ? head->getFocusAxis() : nullptr),
          workHolderY(bonder ? bonder->getWHAxis() : nullptr), pickUpY(bonder ? bonder->getPUAxis() : nullptr)
    {
    }

    // The head's move to (x, y) over the work holder, at the present theta; not waited for.
    void startBondSiteMove(double toX, double toY) const
    {
        // Without a head the move is silently dropped. Theta is read at the moment of the call, so
        // the move asks for the angle the head already has.
        if (head)
            head->moveToPoint(toX, toY, positionOf(t), 0.0, MVT_BOND_SITE, JMH_Y_HEAD_CENTER, 0);
    }

    Bonder* bonder;
    BHead* head;
    linAx* x;
    linAx* y;
    linAx* t;
    linAx* focus;
    linAx* workHolderY;
    linAx* pickUpY;
};

// A null axis is a valid value and means "no move"; moveTogether skips it. Callers can thus list
// an axis that the machine lacks without testing for it.
struct AxisMove {
    linAx* axis;
    double target;
};

// Starts every move, then waits for each one started; the next step comes whatever the
// waits say.
void moveTogether(std::initializer_list<AxisMove> moves, int32_t timeOut)
{
    // Only axes whose absMove accepted the target are collected, so no wait is spent on a move
    // that never began. All moves start before the first wait, so the axes travel at the same
    // time. The time-out counts afresh for each axis: with two axes, the waits can add up to twice
    // timeOut.
    std::vector<linAx*> started;
    for (const AxisMove& m : moves)
        if (m.axis && m.axis->absMove(m.target))
            started.push_back(m.axis);
    for (linAx* axis : started)
        axis->wt(timeOut);
}

// The head over the point (x, y) of the pick-up table: X, the camera's share of y and,
// unless the machine is a Pelsira Machine, the table's share. A y that cannot be split
// moves X only.
struct TableSplit {
    // The null defaults make an unfilled split harmless: moveTogether passes over both entries.
    AxisMove cameraY{nullptr, 0.0};
    AxisMove stationY{nullptr, 0.0};
};
TableSplit splitOverPickUpTable(const Machine& m, double y)
{
    TableSplit split;
    double cameraY = 0.0, stationY = 0.0;
    // On failure both entries still have null axes, so a caller that lists them beside its X move
    // ends up moving X alone.
    if (!engine::calcYCameraAndStation(y, cameraY, stationY, m.y, m.pickUpY, JMH_Y_HEAD_CENTER))
        return split;
    split.cameraY = {m.y, cameraY};
    if (!engine::rootPelsiraMachine())
        split.stationY = {m.pickUpY, stationY};
    return split;
}

// One operator page of a site: Cancel and Finish; when the site is expected somewhere, the
// machine drives there first with every button disabled.
struct SitePage {
    std::string header;
    std::string moving;                     // the message while driving
    // Both callbacks capture the command's local variables by reference. That holds because
    // runSitePage calls them before it returns; a page must not be kept beyond the command that
    // built it.
    std::function<void()> driveToExpected;  // empty: no preliminary move
    std::string prompt;
    std::function<std::string()> finish;    // stores; answers the confirmation text
    // These defaults suit the site pages; the tray's reference point replaces both events with its
    // own pair.
    int32_t finished = engine::ACE_TEACHING_FINISHED;
    int32_t cancelled = engine::ACE_TEACHING_CANCELLED;
};

// Gives 0 only when there is no assistant. Finish and Cancel both give 1, so a caller cannot tell
// them apart by the result; the queued event is what differs.
int runSitePage(AppController& controller, const SitePage& page)
{
    Assistant* a = engine::assistant();
    if (!a)
        return 0;
    engine::openFinishPage(*a, page.header);
    if (page.driveToExpected) {
        a->setMessage(page.moving);
        // The drive blocks this thread in its waits. The buttons are disabled and shown that way
        // first, then enabled again once the drive returns, so that an answer is only asked for
        // after the preliminary move.
        a->enableButtons(0);
        a->show();
        page.driveToExpected();
        a->enableButtons(1);
        a->show();
    }
    a->setMessage(page.prompt);
    if (engine::askOperator(*a) == AB_FINISH) {
        // The argument is evaluated first, so finish() has already read the axes and stored the
        // site when the operator sees the confirmation. The finished event follows the
        // confirmation.
        engine::confirmOperator(*a, page.finish());
        controller.queueEvent(page.finished);
    } else {
        controller.queueEvent(page.cancelled);
    }
    a->reset();
    a->stop();
    return 1;
}

// Marks the site taught and stores it.
void storeTaught(SiteParameter& site, double x, double y, double focus)
{
    site.putX(x);
    site.putFocus(focus);
    site.putY(y);
    // This mark is what makes the next pick-up, sinter or tray command drive to the site before
    // asking. It is set before Store, which comes after all the fields are filled in.
    site.setRuntimeIndex(1);
    site.Store(3);
}

// The pick-up site kinds, by their page texts.
enum class PickUpKind { Tray, ReelFeeder, Wafer, Workholder };

// The text is built into the page's header, messages and confirmation, so a new kind without a
// case here would be shown to the operator as "Tray".
const char* kindText(PickUpKind kind)
{
    switch (kind) {
    case PickUpKind::ReelFeeder: return "Reel Feeder";
    case PickUpKind::Wafer: return "Wafer";
    case PickUpKind::Workholder: return "Workholder";
    default: return "Tray";
    }
}

// A site whose device type names a tray is a tray site whatever its die comes from; so is
// a site without a die, or one whose die comes from a waffle or gel pack.
PickUpKind pickUpKind(const SiteParameter& site, Die* die)
{
    // The null test has to stay first: it guards the getCarrierType call below. A site with "Tray"
    // in its device type never reaches the switch, even if its die comes from a wafer.
    if (!die || site.getDevType().str().find("Tray") != std::string::npos)
        return PickUpKind::Tray;
    switch (die->getCarrierType()) {
    case DIE_CARRIER_REEL_FEEDER: return PickUpKind::ReelFeeder;
    case DIE_CARRIER_WAFER: return PickUpKind::Wafer;
    case DIE_CARRIER_WORKHOLDER: return PickUpKind::Workholder;
    default: return PickUpKind::Tray;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Bond sites

int AppController::TeachBondSite(int32_t objectType, engine::ErrorOut error)
{
    // Works in three stages: find the site, its container and what it carries; ask for the
    // teaching method; then either hand over to the two-point wizard or teach the centre here.
    // Every lookup that can refuse comes before the assistant is touched.
    constexpr const char* operation = "AppController::TeachBondSite";
    Bonder* bonder = getBonder();
    Held<Application> application;
    Held<Site> container;  // the owner whose frame the site is given in; none for an application
    Held<Site> object;     // what the site carries (possibly none)
    Held<SiteParameter> site;
    const char* title = "";
    switch (objectType) {
    case APP_BS_TYPE:
        application = engine::findApplication(bonder, m_sObjName);
        if (!application)
            return engine::refuseCommand(*this, operation, "The application not found", error);
        site.reset(application->getBondSites().Item(m_nSiteIdx));
        if (!site)
            return engine::refuseCommand(*this, operation, kSiteNotFound, error);
        object.reset(bonder->getMultiCellByName(site->getName()));
        title = "Teaching Application Bond Site";
        break;
    case MCELL_TYPE: {
        Held<MC> cell(bonder ? bonder->getMultiCellByName(m_sObjName) : nullptr);
        if (!cell)
            return engine::refuseCommand(*this, operation, "The multi cell not found", error);
        site.reset(cell->getSitesList().Item(m_nSiteIdx));
        if (!site)
            return engine::refuseCommand(*this, operation, kSiteNotFound, error);
        // A multi cell was found above, so bonder is not null here. A name that matches no single
        // cell leaves object empty, which is not a reason to refuse.
        object.reset(bonder->getSingleCellByName(site->getName()));
        // Moving the cell into the outer holder keeps it held after this block ends; its offset
        // and theta are needed later to convert coordinates.
        container = std::move(cell);
        title = "Teaching Multi Cell Bond Site";
        break;
    }
    case SCELL_TYPE: {
        Held<SC> cell(bonder ? bonder->getSingleCellByName(m_sObjName) : nullptr);
        if (!cell)
            return engine::refuseCommand(*this, operation, "The single cell not found", error);
        site.reset(cell->getSitesList().Item(m_nSiteIdx));
        if (!site)
            return engine::refuseCommand(*this, operation, kSiteNotFound, error);
        object = engine::holdOwn<Site>(bonder->getDieByName(site->getName()));
        container = std::move(cell);
        title = "Teaching Single Cell Bond Site";
        break;
    }
    default:
        return engine::refuseCommand(*this, operation, "The Object not found", error);
    }
    // Ends with 0 and without a refusal record, as there is no page to show.
    Assistant* a = engine::assistant();
    if (!a)
        return 0;

    // The method page.
    a->start();
    a->reset();
    // Back and Next are borrowed as the two choices: Back is relabelled "Center" and Next "Two
    // Points". Finish stays hidden until the centre method is chosen.
    for (int32_t button : {AB_CANCEL, AB_BACK, AB_NEXT})
        a->showButton(button, 1);
    a->setButtonVisible(AB_FINISH, 0);
    a->setHeader(title);
    a->setButtonText(AB_NEXT, "Two Points");
    a->setButtonText(AB_BACK, "Center");
    a->setMessage("Press \"Center\" to teach bond site by showing its center, \"Two Points\" to teach using two "
                  "reference points");
    const int32_t method = engine::askOperator(*a);
    if (method == AB_NEXT) {
        // This page is stopped before the wizard takes over the same assistant. The wizard's
        // result is returned unchanged, and no teaching event is queued here.
        a->stop();
        CReteachSites wizard(container.get(), object.get(), site.get(), a, this, MVT_BOND_SITE, title);
        return runWizard(wizard);
    }
    // Any answer other than the two choices counts as a cancel. It still returns 1, as a cancelled
    // site page does.
    if (method != AB_BACK) {
        queueEvent(engine::ACE_TEACHING_CANCELLED);
        a->stop();
        return 1;
    }

    // "Center": the operator shows the site's centre.
    const Machine m(*this);
    // The same page carries on with other buttons: the two method choices go and Finish appears.
    a->setButtonVisible(AB_BACK, 0);
    a->setButtonVisible(AB_NEXT, 0);
    a->showButton(AB_FINISH, 1);
    a->setButtonText(AB_FINISH, "Finish");
    // Working copies, so the site keeps its stored values until the operator presses Finish. The
    // container's rotation and offset turn them from its frame into machine coordinates: with
    // offset (100, 50) and theta 0, a site at (3, 4) is expected at (103, 54). An application's
    // site has no container and is used as it is.
    double x = site->getX(), y = site->getY(), angle = 0.0;
    if (container)
        engine::rotateThenTranslate(container->getAlignOffsetX(), container->getAlignOffsetY(),
                                    container->getTheta(), x, y, angle);
    a->setMessage("Moving to the expected location of the first reference point...");
    // The test looks at the stored X, not the converted x, because the container's offset would
    // make an unset site look set. Y is not examined.
    if (std::fabs(site->getX()) > kUnset)
        m.startBondSiteMove(x, y);
    // Tested apart from X, so a site may have its focus driven without a head move, or the
    // reverse.
    if (std::fabs(site->GetFocus()) > kUnset)
        moveTogether({{m.focus, site->GetFocus()}}, kNoLimit);
    a->setMessage("Move the head to the bond site's reference point and press \"Finish\".");
    if (engine::askOperator(*a) == AB_FINISH) {
        x = positionOf(m.x);
        y = engine::calcRelativeCoord(positionOf(m.workHolderY), positionOf(m.y));
        site->putFocus(positionOf(m.focus));
        // The first conversion was also given this variable, so it is cleared before being used
        // again.
        angle = 0.0;
        // The reverse of the conversion above, in reverse order: with offset (100, 50) and theta
        // 0, a centre shown at (103, 54) is stored as (3, 4). The two must stay matched, or a
        // stored site would be driven to a different place next time.
        if (container)
            engine::translateThenRotate(container->getAlignOffsetX(), container->getAlignOffsetY(),
                                        container->getTheta(), x, y, angle);
        site->putX(x);
        site->putY(y);
        // The link to a run-time object is dropped before the site is stored. Unlike storeTaught,
        // this path leaves the run-time index alone.
        site->setRuntimeObject(nullptr);
        site->Store(3);
        // The values are read back from the site, so for a cell's site the operator sees
        // coordinates in the cell's frame, not axis positions.
        engine::confirmOperator(*a, "The bond site's center location is: " + location(site->getX(), site->getY()));
        queueEvent(engine::ACE_TEACHING_FINISHED);
    } else {
        queueEvent(engine::ACE_TEACHING_CANCELLED);
    }
    a->stop();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Application pick-up and sinter sites

int AppController::privateTeachAppPUSite(engine::ErrorOut error)
{
    // The kind of pick-up site decides which axes are driven, how the point is measured and what
    // the page says. The drive and the finish step switch on the same kind and must use matching
    // coordinates, since one reads back what the other stored.
    constexpr const char* operation = "AppController::privateTeachAppPUSite";
    Bonder* bonder = getBonder();
    Held<Application> application = engine::findApplication(bonder, m_sObjName);
    if (!application)
        return engine::refuseCommand(*this, operation, "The application not found", error);
    Held<SiteParameter> site(application->getPUSites().Item(m_nSiteIdx));
    if (!site)
        return engine::refuseCommand(*this, operation, kSiteNotFound, error);
    // A name without a die is no failure here: the null goes to pickUpKind, which then answers
    // Tray.
    Held<Die> die = engine::holdOwn(bonder->getDieByName(site->getName()));
    const PickUpKind kind = pickUpKind(*site, die.get());
    const std::string text = kindText(kind);
    // Holds pointers, not positions. The axes are read when the callbacks run, after the operator
    // has moved them.
    const Machine m(*this);
    SiteParameter& s = *site;

    SitePage page;
    page.header = "Teaching " + text + " Reference Point";
    if (s.getRuntimeIndex()) {
        page.moving = "Moving to the " + text + "'s reference point expected location...";
        page.driveToExpected = [&] {
            switch (kind) {
            case PickUpKind::Tray: {
                // The stored Y is relative to the pick-up table, so it has to be shared out
                // between camera and table before any axis can be given a target.
                const TableSplit split = splitOverPickUpTable(m, s.getY());
                moveTogether({{m.x, s.getX()}, split.cameraY, split.stationY}, kMoveWaitMs);
                break;
            }
            case PickUpKind::Wafer:
                (void)moveWaferToEjector();
                // The stored values are wafer coordinates, so they are converted to table
                // coordinates first. The wait is skipped when the table does not accept the move.
                if (WaferDevice* table = bonder->getWaferDevice()) {
                    if (table->absMoveXY(bonder->toWaferTableX(s.getX()), bonder->toWaferTableY(s.getY())))
                        table->wt(kMoveWaitMs);
                }
                break;
            case PickUpKind::ReelFeeder:
                // A reel feeder's site holds plain head axis positions, so X and Y serve directly
                // as targets.
                moveTogether({{m.x, s.getX()}, {m.y, s.getY()}}, kMoveWaitMs);
                break;
            case PickUpKind::Workholder:
                m.startBondSiteMove(s.getX(), s.getY());
                break;
            }
            // Done for every kind, and after the switch, so the focus axis starts only once the
            // waits made there are over.
            moveTogether({{m.focus, s.GetFocus()}}, kNoLimit);
        };
    }
    page.prompt = "Move the head to the " + text + "'s reference point and press \"Finish\".";
    page.finish = [&] {
        // Starts from the head's own position; each case below changes only what its kind measures
        // differently. A reel feeder keeps both values, while workholder and tray replace y with
        // one relative to their station axis.
        double x = positionOf(m.x), y = positionOf(m.y);
        switch (kind) {
        case PickUpKind::ReelFeeder: break;
        case PickUpKind::Workholder: y = engine::calcRelativeCoord(positionOf(m.workHolderY), y); break;
        case PickUpKind::Tray: y = engine::calcRelativeCoord(positionOf(m.pickUpY), y); break;
        case PickUpKind::Wafer:
            // The head's position is discarded here: the point is recorded in wafer coordinates,
            // which is what the drive above converts back for the table.
            x = bonder->getWaferX();
            y = bonder->getWaferY();
            break;
        }
        storeTaught(s, x, y, positionOf(m.focus));
        return "The " + text + "'s location is: " + location(x, y);
    };
    return runSitePage(*this, page);
}

// Sinter sites are kept as plain head axis positions. No station axis enters the drive or the
// measurement, and there is no choice by carrier as for pick-up sites.
int AppController::privateTeachAppSinterSite(engine::ErrorOut error)
{
    constexpr const char* operation = "AppController::privateTeachAppSinterSite";
    Held<Application> application = engine::findApplication(getBonder(), m_sObjName);
    if (!application)
        return engine::refuseCommand(*this, operation, "The application not found", error);
    Held<SiteParameter> site(application->getSinterSites().Item(m_nSiteIdx));
    if (!site)
        return engine::refuseCommand(*this, operation, kSiteNotFound, error);
    const std::string name = site->getName().str();
    const Machine m(*this);
    SiteParameter& s = *site;

    SitePage page;
    page.header = "Teaching " + name + " Sinter Reference Point";
    if (s.getRuntimeIndex()) {
        engine::traceLog("** x: " + fixed4(s.getX()), 1);
        engine::traceLog("** y: " + fixed4(s.getY()), 1);
        page.moving = "Moving to the " + name + "'s Sinter reference point expected location...";
        page.driveToExpected = [&] {
            // X and Y are waited for before the focus axis is started.
            moveTogether({{m.x, s.getX()}, {m.y, s.getY()}}, kMoveWaitMs);
            moveTogether({{m.focus, s.GetFocus()}}, kNoLimit);
        };
    }
    page.prompt = "Move the head to the " + name + "'s Sinter reference point and press \"Finish\".";
    page.finish = [&] {
        storeTaught(s, positionOf(m.x), positionOf(m.y), positionOf(m.focus));
        return "The " + name + "'s location is: " + location(s.getX(), s.getY());
    };
    return runSitePage(*this, page);
}

// ---------------------------------------------------------------------------------------
// Trays

int AppController::privateTeachTray(engine::ErrorOut error)
{
    // A tray's sites are stored relative to the tray's alignment offset: the drive adds the offset
    // and the finish step subtracts it. With an X offset of 200 and the head at 212.5, the site is
    // stored with X 12.5 and the next drive targets 212.5 again.
    constexpr const char* operation = "AppController::privateTeachTray";
    Bonder* bonder = getBonder();
    Held<Tray> tray = engine::holdOwn(bonder ? bonder->getTrayByName(m_sObjName) : nullptr);
    if (!tray)
        return engine::refuseCommand(*this, operation, "The Tray not found", error);
    Held<SiteParameter> site(tray->getSitesList().Item(m_nSiteIdx));
    if (!site)
        return engine::refuseCommand(*this, operation, kSiteNotFound, error);
    const Machine m(*this);
    SiteParameter& s = *site;
    // Read once, so the drive and the measurement on this page use the same offset.
    const double refX = tray->getAlignOffsetX(), refY = tray->getAlignOffsetY();

    SitePage page;
    page.header = "Teaching Carrier Reference Point";
    if (s.getRuntimeIndex()) {
        page.moving = "Moving to the carrier's reference point expected location...";
        page.driveToExpected = [&] {
            // The offset is added before the split, because the split works on the full coordinate
            // over the pick-up table and not on the site's share of it.
            const TableSplit split = splitOverPickUpTable(m, refY + s.getY());
            // Focus travels together with X and Y here, whereas the pick-up and sinter pages start
            // it after them.
            moveTogether({{m.x, refX + s.getX()}, split.cameraY, split.stationY, {m.focus, s.GetFocus()}},
                         kNoLimit);
        };
    }
    page.prompt = "Move the head to the carriers's top left corner and press \"Finish\".";
    page.finish = [&] {
        const double x = positionOf(m.x) - refX;
        // The station-relative Y is formed first and the tray's offset taken off afterwards, the
        // reverse of the drive's steps.
        const double y = engine::calcRelativeCoord(positionOf(m.pickUpY), positionOf(m.y)) - refY;
        storeTaught(s, x, y, positionOf(m.focus));
        return "The carrier's location is: " + location(x, y);
    };
    return runSitePage(*this, page);
}

// Sets the tray's own reference point instead of one of its sites. driveToExpected stays empty, so
// the page goes straight to the prompt wherever the head happens to be.
int AppController::privateRefpointTray(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<Tray> tray = engine::holdOwn(bonder ? bonder->getTrayByName(m_sObjName) : nullptr);
    if (!tray)
        return engine::refuseCommand(*this, "AppController::privateRefpointTray", "The Object not found", error);
    const Machine m(*this);

    SitePage page;
    page.header = "Teaching Tray Reference Point";
    page.prompt = "Move the head to the tray's reference point.";
    page.finished = engine::ACE_REF_POINT_COMPLETED;
    page.cancelled = engine::ACE_ALIGN_CANCELLED;
    page.finish = [&] {
        const double x = positionOf(m.x);
        const double y = engine::calcRelativeCoord(positionOf(m.pickUpY), positionOf(m.y));
        // No offset is subtracted, unlike for the tray's sites: X is the head's position and Y is
        // relative to the pick-up table.
        tray->putRefPoint(x, y);
        // Both marks are set although the operator showed a single point, just as the box page for
        // reference points does.
        tray->setFirstRefPointTaught(1);
        tray->setSecondRefPointTaught(1);
        tray->putFocusPos(positionOf(m.focus));
        tray->Store(3);
        return "The location of tray's reference point is: " + location(x, y);
    };
    return runSitePage(*this, page);
}
