// Single cells: construction and copies, the parameter and vision builder they share with
// the multi cell, their sites, changeParlist and the ink-dot and eye-point settings.

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/restore_database.h"
#include "engine/db/vision.h"

namespace {

constexpr const char* kOnePoint = "1p";
constexpr const char* kTwoPoint = "2p";
constexpr int32_t kOnePointCount = 2;
constexpr int32_t kTwoPointCount = 4;

// addMissing reads the first character of the choices, so that field must point to a string, empty
// for a free value.
const cell_detail::ParRow kSingleCellRows[] = {
    {cell_par::kInkDot, PT_STRING, PAR_NO_UNIT, "Disable", cell_par::kInkDotChoices},
    {cell_par::kShape, PT_STRING, PAR_NO_UNIT, "Rectangular", "Rectangular|Circular"},
    {cell_par::kWidthX, PT_DOUBLE, PAR_LEN_UNIT, "50"},
    {cell_par::kHeightY, PT_DOUBLE, PAR_LEN_UNIT, "40"},
    {cell_par::kEyepoints, PT_STRING, PAR_NO_UNIT, "Enable", cell_par::kEyepointsChoices},
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Shared by the cells

namespace cell_detail {

// Parameters already in the list are left alone, values included, so repeated calls add nothing
// and a stored cell keeps its settings.
void addMissing(ParList& list, const ParRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const ParRow& r = rows[i];
        if (list.exists(r.name))
            continue;
        // Only a row with a non-empty choice string becomes a selectable parameter.
        const int32_t selectable = r.choices[0] != '\0' ? 1 : 0;
        auto* p = new Parameter(r.name, r.type, selectable, 0, r.choices, PtString(), r.units, 0);
        p->setValString(r.value);
        list.add(p, 1);
    }
}

// Returns true only when the vision had to be made, which lets the caller mark the cell modified.
// The hold is taken in both cases, so a vision that came with the cell is held as well.
bool ensureVision(Vision*& vision, HeldRef<Vision>& held, PtBase* base)
{
    const bool made = vision == nullptr;
    if (made) {
        vision = engine::newVision();
        // A cell outside a database has no base yet; its vision is then assigned later, in
        // assignCell.
        if (base)
            vision->Assign(base);
        auto* align = new VisionDataEntry(cell_par::kFirstCamAlign);
        align->addConfiguration(kOnePointCount, kOnePoint);
        align->addConfiguration(kTwoPointCount, kTwoPoint);
        // The alignment entry offers both configurations and starts with the one-point one.
        align->setActiveConfiguration(kOnePoint);
        vision->addDataEntry(align);
        auto* inkDot = new VisionDataEntry(cell_par::kFirstCamInkDot);
        inkDot->addConfiguration(kOnePointCount, kOnePoint);
        vision->addDataEntry(inkDot);
    }
    held.hold(vision);
    return made;
}

// A missing parameter gives -1, which keeps it apart from the first choice.
int32_t choiceIndex(ParList& list, const char* name)
{
    Parameter* p = list.getPar(name);
    if (!p)
        return -1;
    const int32_t index = p->getChoiceIndex();
    p->Forget();
    return index;
}

// A missing parameter counts as not equal, so isEyepointsEnabled reports false without it.
bool textEquals(ParList& list, const char* name, const char* text)
{
    Parameter* p = list.getPar(name);
    if (!p)
        return false;
    const bool equal = p->getValString() == PtString(text);
    p->Forget();
    return equal;
}

// A newly made vision changes the cell's own reference, so the cell is marked modified; adding
// parameters does not mark it here.
void buildCell(Site& cell, Vision*& vision, HeldRef<Vision>& held, ParList& params, const ParRow* rows, size_t count)
{
    if (ensureVision(vision, held, cell.GetBase()))
        cell.MarkModified();
    addMissing(params, rows, count);
}

int assignCell(Site& cell, Vision* vision, SiteParams& sites, PtBase* base, void* transaction)
{
    // The call is qualified because the cells' own Assign forwards to this function; a virtual
    // call would recurse without end. If it fails, the vision and sites are left untouched.
    if (int rc = cell.Site::Assign(base, transaction); rc != 0)
        return rc;
    // A vision that already belongs to a base stays there.
    if (vision && !vision->GetBase())
        vision->Assign(base);
    sites.assignSites(base);
    return 0;
}

}  // namespace cell_detail

// Each list is refreshed before its items, so the loops walk its current members. Items come with
// a reference that is given back, empty places are skipped, and the result is the owner's alone.
int refreshWithLists(PtObject& owner, ParList& params, SiteParams& sites)
{
    const int rc = owner.Refresh();
    params.Refresh();
    for (uint32_t i = 0; i < params.Count(); ++i) {
        if (Parameter* p = params.Item(i)) {
            p->Refresh();
            p->Forget();
        }
    }
    sites.Refresh();
    for (int32_t i = 0; i < sites.Count(); ++i) {
        if (SiteParameter* s = sites.Item(i)) {
            s->Refresh();
            s->Forget();
        }
    }
    return rc;
}

// ---------------------------------------------------------------------------------------
// SC

SC::SC(const PtString& name)
{
    m_name = name;
    buildParameters();
}

// The copy starts unplaced, with its own sites and vision. Its vision joins a database only if
// copyDestination names one; buildParameters then supplies what the source lacked.
SC::SC(const PtString& newName, const SC& source) : Site(source), m_params(source.m_params)
{
    m_name = newName;
    m_placementX = 0;
    m_placementY = 0;
    m_placementT = 0;
    m_sites.appendCopiesOf(source.m_sites);
    if (source.m_vision) {
        m_vision = engine::newVision(source.m_vision);
        if (PtBase* base = copyDestination(source.GetBase()))
            m_vision->Assign(base);
    }
    buildParameters();
}

// The wrapper holder detaches the wrapper first; the held controller is given back after.
SC::~SC() { m_proxy.release(); }

// Stored cells pass through here, so rows added to kSingleCellRows since they were saved are
// filled in with their starting values.
void SC::Activate()
{
    Site::Activate();
    m_sites.keepSites();
    m_proxy.release();
    buildParameters();
}

int SC::PostRefresh(int result)
{
    m_heldVision.hold(m_vision);  // a refresh may have replaced the reference
    return result;
}

int SC::Assign(PtBase* base, void* transaction)
{
    return cell_detail::assignCell(*this, m_vision, m_sites, base, transaction);
}


void SC::buildParameters()
{
    cell_detail::buildCell(*this, m_vision, m_heldVision, m_params, kSingleCellRows, std::size(kSingleCellRows));
}

int SC::addSite(const PtString& name) { return m_sites.append(new SiteParameter(name)); }

// This resets the settings: every parameter is deleted and made again from the table, so the X
// width goes back to 50. Returns 1 if the store succeeds and 0 if not.
int SC::changeParlist()
{
    m_params.deleteAll();
    buildParameters();
    return Store(3) == 0 ? 1 : 0;
}

bool SC::isEyepointsEnabled() { return cell_detail::textEquals(m_params, cell_par::kEyepoints, cell_par::kEnable); }

int32_t SC::getInkDot() { return cell_detail::choiceIndex(m_params, cell_par::kInkDot); }

ISC* SC::getProxy() { return m_proxy.getProxy(this); }

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(SC, Site, 147, 2)
    .QueryOffset(6)
    .Embedded(&SC::m_sites)
    .Embedded(&SC::m_params)
    .Ref(&SC::m_vision);
