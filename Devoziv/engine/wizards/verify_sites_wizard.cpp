// The site verification wizard: its table, its pages and the visit of each point.

#include "engine/wizards/verify_sites_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die_carrier.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/wizard_common.h"

namespace {

using engine::wizard::kMoveWait;

// Starts the move, then waits for it up to kMoveWait, so a caller can rely on the order of its
// moves. A null axis is skipped and the rest of the visit still runs.
void moveAxisAndWait(linAx* axis, double target)
{
    if (!axis)
        return;
    axis->absMove(target);
    axis->wt(kMoveWait);
}

// Matches "Tray" anywhere in the device type, case-sensitively: "JedecTray2" counts, "tray" does
// not.
bool containsTray(const SiteParameter& site) { return site.getDevType().str().find("Tray") != std::string::npos; }

}  // namespace

// The base gets 4 states, one for each State value, so a new state needs a larger count here. The
// number of sites is read once: sites added to the list later are not visited.
CVerifySites::CVerifySites(Site* parent, SiteParams& sites, Assistant* assistant, AppController* controller,
                           int32_t locationMode, const std::string& title, const std::string& carrierWord,
                           int32_t choiceOffered)
    : ITeachMachine(assistant, controller, 4, kTeachEvents, locationMode),
      m_carrierWord(carrierWord),
      m_sites(&sites),
      m_siteCount(sites.Count()),
      m_choiceOffered(choiceOffered != 0)
{
    // With an empty list this leaves no current site, and moveToCurrentPoint and siteMessage then
    // return at once.
    selectSite(0);
    if (parent) {
        // The wizard takes its own reference before m_parent holds the object. The sites need no
        // such call, as Item already returns them held.
        parent->Remember();
        m_parent.reset(parent);
    }
    if (Assistant* a = this->assistant())
        a->setHeader(title);

    // A row reads: in this state, on this event, run the action and go on to the named state.
    setCell(ST_START, EV_NEXT, this, ST_CHOOSE_POINTS, &CVerifySites::showChoice, nullptr);
    setCell(ST_START, EV_CANCEL, this, ST_BEGIN, &CVerifySites::skipChoice, nullptr);
    setCell(ST_CHOOSE_POINTS, EV_NEXT, this, ST_BEGIN, &CVerifySites::chooseAllPoints, nullptr);
    // EV_BACK means "Centers" here, because showChoice borrows the Back button for that choice.
    setCell(ST_CHOOSE_POINTS, EV_BACK, this, ST_BEGIN, &CVerifySites::chooseCentres, nullptr);
    setCell(ST_CHOOSE_POINTS, EV_FINISH, this, ST_START, &CVerifySites::finish, nullptr);
    setCell(ST_BEGIN, EV_NEXT, this, ST_AT_SITE, &CVerifySites::begin, nullptr);
    setCell(ST_BEGIN, EV_FINISH, this, ST_START, &CVerifySites::finish, nullptr);
    // Next and Previous stay in the same state: the place in the tour is kept in m_currentIndex
    // and m_pointKind, not in the table.
    setCell(ST_AT_SITE, EV_NEXT, this, ST_AT_SITE, &CVerifySites::next, nullptr);
    setCell(ST_AT_SITE, EV_BACK, this, ST_AT_SITE, &CVerifySites::previous, nullptr);
    setCell(ST_AT_SITE, EV_FINISH, this, ST_AT_SITE, &CVerifySites::finish, nullptr);

    // Leaves ST_START by one of its two rows, so the table must be filled first. EV_CANCEL only
    // selects the begin page here; no operator has cancelled anything.
    fire(m_choiceOffered ? EV_NEXT : EV_CANCEL);
}

CVerifySites::~CVerifySites() = default;

void CVerifySites::onFinish() {}

// ---------------------------------------------------------------------------------------
// Actions

int CVerifySites::showChoice()
{
    if (Assistant* a = assistant()) {
        a->setButtonVisible(AB_CANCEL, 0);
        a->setButtonEnabled(AB_FINISH, 1);
        a->setButtonText(AB_BACK, "Centers");
        a->setButtonVisible(AB_BACK, 1);
        a->setButtonText(AB_NEXT, "All Points");
        a->setButtonVisible(AB_NEXT, 1);
        a->setMessage("Press \"Centers\" to verify only the sites' centers,\n"
                      "Press \"All Points\" to verify for each site both of the reference points along with the "
                      "center.");
    }
    return 1;
}

// m_pointKind keeps its initial CENTRE. Without the choice, moveToCurrentPoint ignores it and goes
// to the site's own X and Y.
int CVerifySites::skipChoice()
{
    m_centresOnly = true;
    beginPage();
    return 1;
}

int CVerifySites::chooseCentres()
{
    m_centresOnly = true;
    m_pointKind = CENTRE;
    beginPage();
    return 1;
}

int CVerifySites::chooseAllPoints()
{
    m_centresOnly = false;
    // A site without taught reference points has only its centre to show, so the tour can start
    // there even with "All Points".
    m_pointKind = currentTaught() ? FIRST_REF_POINT : CENTRE;
    beginPage();
    return 1;
}

void CVerifySites::beginPage()
{
    Assistant* a = assistant();
    if (!a)
        return;
    a->setButtonVisible(AB_CANCEL, 0);
    // Back may still read "Centers" from the choice page. It stays hidden until begin relabels it,
    // and only if there is more than one point.
    a->setButtonVisible(AB_BACK, 0);
    a->setButtonText(AB_NEXT, "Begin");
    a->setButtonEnabled(AB_NEXT, 1);
    a->setMessage("Press \"Begin\" to move to the first point.");
}

int CVerifySites::begin()
{
    moveToCurrentPoint();
    if (Assistant* a = assistant()) {
        if (severalPoints()) {
            a->setButtonText(AB_NEXT, "Next");
            a->setButtonText(AB_BACK, "Previous");
            a->showButton(AB_BACK, 1);
        } else {
            // With a single point there is nowhere to step. Back needs no call here, since
            // beginPage has hidden it.
            a->setButtonVisible(AB_NEXT, 0);
        }
    }
    siteMessage();
    return 1;
}

// Order within a taught site: first reference point, centre, second reference point. With site 0
// taught and site 1 not, the presses give site 0's three points, the centre of site 1, then site
// 0's first reference point again.
int CVerifySites::next()
{
    if (!m_choiceOffered) {
        stepSite(1);
    } else if (m_pointKind == FIRST_REF_POINT) {
        m_pointKind = CENTRE;
    } else if (m_pointKind == CENTRE && !m_centresOnly && currentTaught()) {
        m_pointKind = SECOND_REF_POINT;
    } else {
        // From the centre of a site without reference points (or of centres only), or
        // from the second reference point: the next site.
        stepSite(1);
        // Must follow stepSite: currentTaught now answers for the new site, which decides where
        // its visit begins.
        m_pointKind = !m_centresOnly && currentTaught() ? FIRST_REF_POINT : CENTRE;
    }
    moveToCurrentPoint();
    siteMessage();
    return 1;
}

// The exact reverse of next: stepping back into a taught site enters it at its second reference
// point.
int CVerifySites::previous()
{
    if (!m_choiceOffered) {
        stepSite(-1);
    } else if (m_pointKind == SECOND_REF_POINT) {
        m_pointKind = CENTRE;
    } else if (m_pointKind == CENTRE && !m_centresOnly && currentTaught()) {
        m_pointKind = FIRST_REF_POINT;
    } else {
        stepSite(-1);
        m_pointKind = !m_centresOnly && currentTaught() ? SECOND_REF_POINT : CENTRE;
    }
    moveToCurrentPoint();
    siteMessage();
    return 1;
}

// The only action that returns 0. Derived classes add their own ending through the virtual
// onFinish, which runs first.
int CVerifySites::finish()
{
    onFinish();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Sites and points

void CVerifySites::selectSite(int32_t index)
{
    m_currentIndex = index;
    m_currentSite.reset(m_sites && index < m_siteCount ? m_sites->Item(index) : nullptr);  // held by Item
}

void CVerifySites::stepSite(int32_t step)
{
    if (m_siteCount < 1)
        return;  // nothing to step through
    // Adding the count keeps the left side from going negative, as % would keep the sign. With 3
    // sites, -1 from index 0 gives (0 - 1 + 3) % 3 = 2, and +1 from index 2 gives 6 % 3 = 0.
    selectSite((m_currentIndex + step + m_siteCount) % m_siteCount);
}

bool CVerifySites::currentTaught() const { return m_currentSite && m_currentSite->isRefPointTaught(); }

// A single site still has several points when its reference points are taught and the operator
// chose to see them.
bool CVerifySites::severalPoints() const
{
    return m_siteCount > 1 || (m_choiceOffered && currentTaught() && !m_centresOnly);
}

// carrierType stays -1 when the carrier plays no part; siteMessage relies on that to tell a tray
// from the carriers.
int32_t CVerifySites::moveTypeOfSite(int32_t& carrierType) const
{
    carrierType = -1;
    int32_t moveType = locationMode();
    if (locationMode() != engine::LOCATION_PICK_UP || m_parent || !m_currentSite)
        return moveType;
    AppController* c = controller();
    Bonder* bonder = c ? c->getBonder() : nullptr;
    DieCarrier* carrier = bonder ? bonder->getDieCarrierByName(m_currentSite->getName()) : nullptr;  // not held
    if (!carrier || containsTray(*m_currentSite))
        return moveType;
    carrierType = carrier->getType();
    switch (carrierType) {
    case DIE_CARRIER_WAFER: return MVT_WAFER_SITE;
    case DIE_CARRIER_REEL_FEEDER: return MVT_UNDEFINED;
    case DIE_CARRIER_WORKHOLDER: return MVT_BOND_SITE;
    default: return moveType;
    }
}

// Three moves in a fixed order: the tool's angle, the X and Y travel, and the focus last, once the
// head is over the point.
void CVerifySites::moveToCurrentPoint()
{
    if (!m_currentSite)
        return;
    SiteParameter& site = *m_currentSite;

    // The tool turns to its home angle first.
    if (BHead* head = bondHead())
        if (PUpTool* tool = head->getPUpTool())
            moveAxisAndWait(head->getTAxis(), tool->getToolHomePosition());

    double x = site.getX(), y = site.getY();
    if (m_choiceOffered && m_pointKind == FIRST_REF_POINT)
        site.GetFirstRefPoint(x, y);
    else if (m_choiceOffered && m_pointKind == SECOND_REF_POINT)
        site.GetSecondRefPoint(x, y);
    // The site's coordinates are relative to the parent, so they are turned by its angle first and
    // shifted by its placement after. The theta result is not used.
    if (m_parent) {
        double theta = 0.0;
        engine::rotateThenTranslate(m_parent->placementX(), m_parent->placementY(), m_parent->getTheta(), x, y,
                                    theta);
    }

    int32_t carrierType = -1;
    moveWithButtonsDisabled(x, y, moveTypeOfSite(carrierType), JMH_Y_HEAD_CENTER);
    // Sites inside a parent are viewed at the parent's focus height, not their own.
    moveAxisAndWait(focus(), m_parent ? m_parent->getFocusPos() : site.GetFocus());
}

void CVerifySites::siteMessage()
{
    if (!m_currentSite)
        return;
    SiteParameter& site = *m_currentSite;
    const std::string alias = site.getAlias().str();
    // Posted before the text is built and whether or not there is an assistant.
    if (AppController* c = controller())
        c->postVerifiedSite(alias);

    // The word is worked out again at each site, since one pick-up list can mix carriers. In other
    // modes, or with a parent, the constructor's word stays.
    if (locationMode() == engine::LOCATION_PICK_UP && !m_parent) {
        int32_t carrierType = -1;
        // Called only for carrierType; the move type it returns is not needed here.
        moveTypeOfSite(carrierType);
        if (carrierType < 0)
            m_carrierWord = "tray";  // no carrier of that name, or a tray site
        else if (carrierType == DIE_CARRIER_WAFER)
            m_carrierWord = "wafer";
        else if (carrierType == DIE_CARRIER_REEL_FEEDER)
            m_carrierWord = "reel feeder";
        else if (carrierType == DIE_CARRIER_WORKHOLDER)
            m_carrierWord = "workholder";
    }

    m_message = "The head is over " + m_carrierWord + "'s \"" + alias + "\"";
    if (!m_choiceOffered)
        m_message += " reference point.";
    else if (m_pointKind == FIRST_REF_POINT)
        m_message += " first reference point.";
    else if (m_pointKind == SECOND_REF_POINT)
        m_message += " second reference point.";
    else
        m_message += " center.";
    m_message += "\n\n";
    // Uses the same test as begin, so the text names Next and Previous only when those buttons are
    // offered.
    if (severalPoints())
        m_message += "Press \"Next\" to move to the next point,\nPress \"Previous\" to move to the previous point,\n";
    m_message += "Press \"Finish\" to finish verification.";
    if (Assistant* a = assistant())
        a->setMessage(m_message);
}
