// The partial-video teaching wizard.

#include "engine/wizards/partial_video_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die_carrier.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"

#include <cmath>
#include <optional>

namespace {

using engine::severity::kDebugLog;
// Finds the die under the camera and makes it the current die of its carrier. The constructor
// fills the state table and shows the first page; Next runs locate, which takes the type of the
// pick-up site's first carrier and searches either a grid of pockets or the elements of a wafer.
// The search leaves row, column, ordinal and the held carrier state in members, and Finish turns
// them into a die index. Nothing is written to the carrier state before Finish, and both ways out
// notify the controller.
constexpr double kSamePlace = 0.0001;

void videoTrace(const std::string& text) { engine::traceLog("CTeachPartialVideo::PartialVideo_Next " + text, kDebugLog); }
void videoTrace(const std::string& label, double value) { videoTrace(label + engine::formatFixed(value, 4)); }

// The application's pick-up site of that alias, held; null when there is none.
AppPUSitePar* puSiteOf(Application* app, const std::string& alias)
{
    SiteParameter* site = app ? app->getPUSites().GetSiteParByAlias(PtString(alias)) : nullptr;
    auto* pu = dynamic_cast<AppPUSitePar*>(site);
    // The lookup hands over a reference. A site of another kind is returned as null, so the caller
    // could not release it and it has to be given back here.
    if (!pu && site)
        site->Forget();
    return pu;
}

// Used by locate to choose the search and by finish to choose the index formula; a type added here
// changes both.
bool pocketCarrier(DIE_CARRIERS_TYPE type) { return type == DIE_CARRIER_WAFFLE || type == DIE_CARRIER_GEL_PACK; }

}  // namespace

CTeachPartialVideo::CTeachPartialVideo(Assistant* assistant, AppController* controller, Application* application,
                                       const std::string& siteAlias, const std::string& trayPosition)
    : ITeachMachine(assistant, controller, kStates, kTeachEvents, engine::LOCATION_NONE), m_application(application),
      m_siteAlias(siteAlias), m_trayPosition(trayPosition)
{
    if (m_application)
        m_application->Remember();
    // The parameter of the same name hides the accessor, hence the explicit this.
    if (Assistant* a = this->assistant()) {
        a->setHeader("Teaching Partial Video");
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_FINISH, 0);
    }
    using W = CTeachPartialVideo;
    setCell(ST_START, EV_NEXT, this, ST_LOCATE, &W::showStartPage, nullptr);
    setCell(ST_LOCATE, EV_NEXT, this, ST_LOCATED, &W::locate, nullptr);
    setCell(ST_LOCATE, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    // Cancel must stay possible after the search, because a failed search hides Finish and Next
    // and leaves it as the way out.
    setCell(ST_LOCATED, EV_CANCEL, this, ST_END, &W::cancel, nullptr);
    setCell(ST_LOCATED, EV_FINISH, this, ST_FINISHED, &W::finish, nullptr);
    // Fired last: the event needs the rows above to reach showStartPage.
    fire(EV_NEXT);
}

CTeachPartialVideo::~CTeachPartialVideo()
{
    // Releases the state and the carrier before the application they were reached through.
    hold(nullptr, nullptr);
    if (m_application)
        m_application->Forget();
}

void CTeachPartialVideo::hold(CarrierState* state, DieCarrier* carrier)
{
    // The new references are taken before the old ones are dropped, so passing an object that is
    // already held cannot destroy it in between. Two nulls simply empty the hold.
    if (state)
        state->Remember();
    if (carrier)
        carrier->Remember();
    if (m_state)
        m_state->Forget();
    if (m_carrier)
        m_carrier->Forget();
    m_state = state;
    m_carrier = carrier;
}

int CTeachPartialVideo::showStartPage()
{
    if (Assistant* a = assistant())
        a->setMessage("Place the camera above the die and press \"Next\".");
    return 1;
}

bool CTeachPartialVideo::locatePocket()
{
    Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
    engine::Held<AppPUSitePar> puSite(puSiteOf(m_application, m_siteAlias));
    if (!bonder || !puSite || !headX() || !headY())
        return false;
    const double x = headX()->curPosGet();
    // Y is measured against the pick-up Y axis, with 0 standing in when the head or that axis is
    // absent.
    const double y = engine::calcRelativeCoord(bonder->getHead() && bonder->getHead()->getPUYAxis()
                                                   ? bonder->getHead()->getPUYAxis()->curPosGet()
                                                   : 0.0,
                                               headY()->curPosGet());
    videoTrace("WAFFLE dX: ", x);
    videoTrace("WAFFLE dY: ", y);
    Tray* tray = bonder->getTrayByName(PtString(m_siteAlias));
    engine::Held<SiteParameter> traySite(tray ? tray->getSitesList().GetSiteParByAlias(PtString(m_trayPosition))
                                              : nullptr);
    engine::Held<CarrierState> state(puSite->getCarrierState(PtString(m_trayPosition)));
    DieCarrier* carrier = state ? state->getDieCarrier() : nullptr;
    if (!traySite || !carrier)
        return false;
    const double px = carrier->getXPitch(), py = carrier->getYPitch();
    const int32_t rows = carrier->getRows(), columns = carrier->getColumns();
    // The origin is the site's position plus that of the tray position. Columns run towards larger
    // X and rows towards smaller Y, which is why the far corner adds in X and subtracts in Y.
    const double x0 = puSite->getX() + traySite->getX(), y0 = puSite->getY() + traySite->getY();
    const double x1 = x0 + columns * px, y1 = y0 - rows * py;
    // The bounds are strict, so a point exactly on the outer edge is refused. The pitch test also
    // keeps a zero out of the divisions below.
    if (!(x0 < x && x < x1 && y1 < y && y < y0) || px <= 0.0 || py <= 0.0)
        return false;
    // Counted from 1 by truncation: with x0 = 10, a pitch of 5 and x = 17, 7 / 5 + 1 = 2.4 gives
    // column 2. Row 1 is the one nearest y0.
    m_column = static_cast<int32_t>((x - x0) / px + 1);
    m_row = static_cast<int32_t>((y0 - y) / py + 1);
    videoTrace("WAFFLE m_dXIndex: ", m_column);
    videoTrace("WAFFLE m_dYIndex: ", m_row);
    hold(state.get(), carrier);
    return true;
}

bool CTeachPartialVideo::locateOnWafer(DieCarrier& carrier)
{
    auto* wafer = dynamic_cast<Wafer*>(&carrier);
    Bonder* bonder = controller() ? controller()->getBonder() : nullptr;
    if (!wafer || !bonder)
        return false;
    double cx = 0.0, cy = 0.0, ct = 0.0;
    wafer->getBindDieCorrection(cx, cy, ct);
    double x = bonder->getWaferX(), y = bonder->getWaferY();
    videoTrace("CurrentGlobalCoordforWafer_X: ", x);
    videoTrace("CurrentGlobalCoordforWafer_Y: ", y);
    // The bind correction comes off the table position first, because the element lookup is made
    // with the corrected coordinates.
    x -= cx;
    y -= cy;
    videoTrace("after BindDieCorrectionX: ", x);
    videoTrace("after BindDieCorrectionY: ", y);
    engine::Held<WaferElement> element(wafer->getElement(x, y));
    if (!element)
        return false;
    const double ex = element->getX(), ey = element->getY();
    videoTrace("Element X: ", ex);
    videoTrace("Element Y: ", ey);
    const double bx = wafer->getBindX(), by = wafer->getBindY();

    // The elements in pick-up order: a row starts at each element at the first one's X.
    // The first element may lie at X 0, so whether it was seen is kept apart from its X.
    int32_t row = 0, column = 0;
    std::optional<double> firstX;
    const int32_t count = wafer->getDieCount();
    for (int32_t i = 0; i < count; ++i) {
        const double xi = bx + wafer->getDieX(i), yi = by - wafer->getDieY(i);
        if (!firstX) {
            firstX = xi;
        } else if (std::fabs(xi - *firstX) < kSamePlace) {
            // With X values 0, 5, 10, 0, 5 the fourth element returns to the first X and becomes
            // row 1, column 0; the fifth is row 1, column 1. Row and column count from 0 here,
            // unlike in the pocket search.
            ++row;
            column = 0;
        } else {
            ++column;
        }
        if (std::fabs(xi - ex) < kSamePlace && std::fabs(yi - ey) < kSamePlace) {
            videoTrace("WaferSquareRow: ", row);
            videoTrace("WaferSquareCol: ", column);
            engine::Held<AppPUSitePar> puSite(puSiteOf(m_application, m_siteAlias));
            // The wafer's state is looked up by the site alias, not by the tray position. It may
            // be null and this still returns true; locate then rejects the result.
            engine::Held<CarrierState> state(puSite ? puSite->getCarrierState(PtString(m_siteAlias)) : nullptr);
            m_row = row;
            m_column = column;
            m_ordinal = i;
            hold(state.get(), wafer);
            return true;
        }
    }
    return false;
}

int CTeachPartialVideo::locate()
{
    videoTrace("start");
    // Cleared up front so that a search that fails early leaves no usable position behind.
    m_row = m_column = -1;
    m_ordinal = -1;
    hold(nullptr, nullptr);
    engine::Held<AppPUSitePar> puSite(puSiteOf(m_application, m_siteAlias));
    CarrierState* first = nullptr;
    if (puSite && puSite->getCarrierStates().GetNum() > 0)
        puSite->getCarrierStates().Get(first, 0);
    engine::Held<CarrierState> firstState(first);
    DieCarrier* carrier = firstState ? firstState->getDieCarrier() : nullptr;
    // The work holder type merely stands for "no carrier" and matches neither branch.
    const DIE_CARRIERS_TYPE type = carrier ? carrier->getType() : DIE_CARRIER_WORKHOLDER;
    bool found = false;
    bool pockets = false;
    if (carrier && pocketCarrier(type)) {
        videoTrace("Carrier::WAFFLE");
        pockets = true;
        found = locatePocket();
    } else if (carrier && type == DIE_CARRIER_WAFER) {
        videoTrace("ComCarrier::WAFER");
        found = locateOnWafer(*carrier);
    }
    found = found && m_state && m_row >= 0 && m_column >= 0;

    if (Assistant* a = assistant()) {
        a->showButton(AB_NEXT, 0);
        if (found) {
            a->setMessage("Teaching finished successfully,\r\n Row = " + std::to_string(m_row) +
                          "\r\n Column = " + std::to_string(m_column) + "\r\nPress \"OK\" to quit wizard.");
            a->showButton(AB_FINISH, 1);
            a->setButtonText(AB_FINISH, "OK");
        } else {
            a->setMessage("Couldn't locate appropriate die, press \"Cancel\" to quit wizard.");
            a->showButton(AB_FINISH, 0);
        }
    }
    // The message above shows pockets counted from 1, while finish needs them from 0, so the step
    // down must come after the text is built. Wafer values already start at 0.
    if (found && pockets) {
        --m_row;
        --m_column;
    }
    // Drops whatever a search kept before its result was rejected, so finish has no state to write
    // to.
    if (!found)
        hold(nullptr, nullptr);
    videoTrace("end");
    return 1;
}

int CTeachPartialVideo::finish()
{
    if (m_state && m_carrier && m_row >= 0 && m_column >= 0) {
        const DIE_CARRIERS_TYPE type = m_carrier->getType();
        // A wafer's index is the die's place in the pick-up walk: its rows differ in length
        // on a round map, so row times columns plus column would point at another die.
        const bool wafer = type == DIE_CARRIER_WAFER;
        if (pocketCarrier(type) || (wafer && m_ordinal >= 0)) {
            // Pockets are numbered row by row from 0: with 6 columns, row 2, column 3 gives 6 * 2
            // + 3 = 15.
            const int32_t index = wafer ? m_ordinal : m_carrier->getColumns() * m_row + m_column;
            videoTrace("dieNum: ", index);
            m_state->setDieIdx(index);
        }
    }
    // Sent even when the checks above skipped the write.
    notifyController(3);  // TeachingFinished
    return 0;
}

int CTeachPartialVideo::cancel()
{
    markCancelled();
    notifyController(4);  // TeachingCancelled
    return 0;
}
