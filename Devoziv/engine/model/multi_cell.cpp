// Multi cells: construction and copies, their parameters, sites and settings, and the
// three matrix generators that fill one with single-cell sites.

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/restore_database.h"
#include "engine/db/vision.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"

#include <charconv>
#include <limits>
#include <cmath>
#include <numbers>
#include <string>

namespace {

// Each row gives a parameter's name, type, unit, starting value and, where the text is picked from
// a list, its choices. buildCell adds the rows a cell lacks, so a row added here also reaches
// stored cells when they are next activated.
const cell_detail::ParRow kMultiCellRows[] = {
    {cell_par::kInkDot, PT_STRING, PAR_NO_UNIT, "Disable", cell_par::kInkDotChoices},
    {cell_par::kLengthX, PT_DOUBLE, PAR_LEN_UNIT, "50"},
    {cell_par::kMultiCellWidthY, PT_DOUBLE, PAR_LEN_UNIT, "40"},
    {cell_par::kHeightZ, PT_DOUBLE, PAR_LEN_UNIT, "5"},
    {cell_par::kEyepoints, PT_STRING, PAR_NO_UNIT, "Enable", cell_par::kEyepointsChoices},
};

void trace(const std::string& text) { engine::traceLog(text, 2); }

// The current position of the bond head's focus axis; 0 without a running session.
double focusAxisPosition()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!factory)
        return 0.0;
    linAx* axis = factory->getAxis(LLD_O_AXIS_HEAD_FOCUS);
    if (!axis)
        return 0.0;
    const double position = axis->curPosGet();
    // The axis came with a reference that must be given back, so the position is read first.
    axis->Forget();
    return position;
}

// The taught width and height of the running bonder's single cell of that name; false
// outside a session and when the bonder has no such cell.
bool singleCellSize(const PtString& name, double& width, double& height)
{
    Bonder* bonder = engine::runningBonder();
    SC* cell = bonder ? bonder->getSingleCellByName(name) : nullptr;
    if (!cell)
        return false;
    // Both sizes are written only on success; on false the caller's variables keep the values they
    // had.
    width = cell->getWidth();
    height = cell->getHeight();
    cell->Forget();
    return true;
}

}  // namespace

MC::MC(const PtString& name)
{
    m_name = name;
    buildParameters();
}

// Placement starts at zero instead of following the source, while sites and vision are duplicated
// so that the two cells can be edited apart. The closing buildParameters adds rows the source
// lacks, makes a default vision if the source had none, and takes the hold on m_vision.
MC::MC(const PtString& newName, const MC& source) : Site(source), m_params(source.m_params)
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

// The body runs before the members are destroyed, so the proxy is released while the sites,
// parameters and held vision still exist.
MC::~MC() { m_proxy.release(); }

// The base class goes first, then the site list and proxy are reset for this activation.
// buildParameters comes last and may mark the cell modified, which happens when it had no vision
// and one is made.
void MC::Activate()
{
    Site::Activate();
    m_sites.keepSites();
    m_proxy.release();
    buildParameters();
}

int MC::PostRefresh(int result)
{
    // m_vision may point to another object after a refresh, so the hold is taken again on the
    // current one.
    m_heldVision.hold(m_vision);
    return result;
}

int MC::Assign(PtBase* base, void* transaction)
{
    return cell_detail::assignCell(*this, m_vision, m_sites, base, transaction);
}


void MC::buildParameters()
{
    cell_detail::buildCell(*this, m_vision, m_heldVision, m_params, kMultiCellRows, std::size(kMultiCellRows));
}

int MC::addSite(const PtString& name) { return m_sites.append(new SiteParameter(name)); }

// Values that were set are lost: the list is emptied and refilled from kMultiCellRows, so the Z
// height, for instance, returns to 5. The vision already exists and is kept. Returns 1 when the
// store succeeds, otherwise 0.
int MC::changeParlist()
{
    m_params.deleteAll();
    buildParameters();
    return Store(3) == 0 ? 1 : 0;
}

bool MC::isEyepointsEnabled() { return cell_detail::textEquals(m_params, cell_par::kEyepoints, cell_par::kEnable); }

// Gives the position of the current text among the choices, or -1 when the cell has no such
// parameter.
int32_t MC::getInkDot() { return cell_detail::choiceIndex(m_params, cell_par::kInkDot); }

double MC::getHeight() { return m_params.doubleValue(cell_par::kHeightZ); }

IMC* MC::getProxy() { return m_proxy.getProxy(this); }

bool MC::hasMatrixSites(const PtString& prefix, int32_t rows, int32_t columns)
{
    if (rows <= 0 || columns <= 0)
        return false;
    // The product is formed in 64 bits because two large 32-bit factors would overflow.
    const int64_t last = static_cast<int64_t>(rows) * columns;
    const std::string head = prefix.str() + "_";
    // One pass over the sites: an alias of the prefix whose number, written as the
    // generators write it, lies between 1 and rows x columns.
    for (int32_t i = 0; i < m_sites.Count(); ++i) {
        SiteParameter* site = m_sites.Item(i);
        if (!site)
            continue;
        const std::string alias = site->getAlias().str();
        site->Forget();
        // An alias that is only the head, with no number after it, is skipped too.
        if (alias.size() <= head.size() || alias.compare(0, head.size(), head) != 0)
            continue;
        const char* first = alias.data() + head.size();
        const char* end = alias.data() + alias.size();
        int64_t n = 0;
        const auto [ptr, ec] = std::from_chars(first, end, n);
        // The whole remainder must be a number: for prefix "A", the alias "A_1_2" stops at the
        // second underscore and does not count.
        if (ec != std::errc() || ptr != end || n < 1 || n > last)
            continue;
        // Writing the number back rejects padded forms: "A_007" parses as 7, but "7" differs from
        // "007", so it is no generated alias.
        if (std::to_string(n) == std::string(first, end))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Matrix generators

MC::Point MC::toCellFrame(Point p) const
{
    const double x = p.x - getAlignOffsetX();
    const double y = p.y - getAlignOffsetY();
    // Turning by 360 minus theta undoes the cell's rotation. With theta 90 and no offset, (1, 0)
    // is turned by 270 degrees and becomes (0, -1). The offset has to be subtracted first, as the
    // turn is about the alignment origin.
    const double angle = (360.0 - getTheta()) * std::numbers::pi / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {x * c - y * s, x * s + y * c};
}

// The alias is the prefix, an underscore and the number, the form hasMatrixSites looks for. Both
// corners must already be in the cell frame; the site's position is their midpoint, so (0, 0) and
// (10, -4) give (5, -2).
bool MC::appendMatrixSite(const PtString& cellName, const PtString& prefix, int32_t number, double z, double focus,
                          Point first, Point second)
{
    auto* site = new SiteParameter(cellName);
    site->putAlias(PtString(prefix.str() + "_" + std::to_string(number)));
    site->SetFirstRefPoint(first.x, first.y);
    site->SetSecondRefPoint(second.x, second.y);
    site->putX((first.x + second.x) / 2);
    site->putY((first.y + second.y) / 2);
    site->putZ(z);
    site->putFocus(focus);
    if (m_sites.append(site) == 1)
        return true;
    // The list did not take the site, so taking and dropping one reference disposes of it here.
    site->Remember();
    site->Forget();
    trace("MC::addMatrixSite: multi cell \"" + m_name.str() + "\": site " + std::to_string(number) +
          " could not be added");
    return false;
}

int MC::addAutoMatrix(const PtString& cellName, const PtString& prefix, double z, int32_t rows, int32_t columns,
                      Point p1, Point p2, Point p3)
{
    // The sites take their size from the points; the cell must still be one the bonder
    // knows (checked where a bonder runs), and the prefix must not name sites already
    // there: two sites of one alias could not be told apart.
    double cellWidth = 0, cellHeight = 0;
    if (engine::runningBonder() && !singleCellSize(cellName, cellWidth, cellHeight)) {
        trace("MC::addAutoMatrix: multi cell \"" + m_name.str() + "\": no single cell \"" + cellName.str() +
              "\"; no site made");
        return 0;
    }
    // With the largest row count and one column, a positive 32-bit number after the prefix counts
    // as a clash, whatever the size of the new matrix.
    if (hasMatrixSites(prefix, std::numeric_limits<int32_t>::max(), 1)) {
        trace("MC::addAutoMatrix: multi cell \"" + m_name.str() + "\": the prefix \"" + prefix.str() +
              "\" is used already; no site made");
        return 0;
    }
    // p1 and p2 are opposite corners of the first site, and p3 is the p1 corner of the site in the
    // last row and column. All are converted before subtracting, so that sizes and pitches follow
    // the cell's axes.
    p1 = toCellFrame(p1);
    p2 = toCellFrame(p2);
    p3 = toCellFrame(p3);
    const double w = p2.x - p1.x;
    const double h = p2.y - p1.y;
    // The span covers one step fewer than there are columns: from 0 to 30 with 4 columns gives a
    // pitch of 10. A single column or row gets pitch 0, which avoids dividing by zero.
    const double columnPitch = columns >= 2 ? (p3.x - p1.x) / (columns - 1) : 0.0;
    const double rowPitch = rows >= 2 ? (p3.y - p1.y) / (rows - 1) : 0.0;
    // Points shown twice: a site of no size, or sites stacked on one another.
    constexpr double kSamePoint = 1e-6;  // mm
    if (std::hypot(w, h) < kSamePoint || (columns >= 2 && std::fabs(columnPitch) < kSamePoint) ||
        (rows >= 2 && std::fabs(rowPitch) < kSamePoint)) {
        trace("MC::addAutoMatrix: multi cell \"" + m_name.str() + "\": the points taught coincide; no site made");
        return 0;
    }
    const double focus = focusAxisPosition();
    int32_t n = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const double x = p1.x + c * columnPitch;
            const double y = p1.y + r * rowPitch;
            // w and h keep their signs, so each site has its corners in the same order as the
            // taught one.
            if (!appendMatrixSite(cellName, prefix, ++n, z, focus, {x, y}, {x + w, y + h}))
                return 0;
        }
    }
    return Store(3) == 0 ? 1 : 0;
}

int MC::addManualMatrix(const PtString& cellName, const PtString& prefix, double z, int32_t rows, int32_t columns,
                        Point p, double pitchX, double pitchY)
{
    double w = 0, h = 0;
    // The site size comes from the taught single cell, so this generator makes nothing without a
    // running bonder.
    if (!singleCellSize(cellName, w, h)) {
        trace("MC::addManualMatrix: multi cell \"" + m_name.str() + "\": no single cell \"" + cellName.str() +
              "\"; no site made");
        return 0;
    }
    p = toCellFrame(p);
    const double focus = focusAxisPosition();
    int32_t n = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const double x = p.x + c * pitchX;
            // Rows run towards smaller y and columns towards larger x: from y = 100 with a pitch
            // of 10, the third row starts at 80. The pitches apply along the cell's own axes, as p
            // has already been turned.
            const double y = p.y - r * pitchY;
            if (!appendMatrixSite(cellName, prefix, ++n, z, focus, {x, y}, {x + w, y - h}))
                return 0;
        }
    }
    return Store(3) == 0 ? 1 : 0;
}

int MC::addCircleMatrix(const PtString& cellName, const PtString& prefix, double z, double pitchY, double pitchX,
                        Point p1, Point p2, Point p3)
{
    // The searches below step by the pitches until they leave the circle: a pitch that is
    // not a positive number would never get there.
    if (!(pitchX > 0) || !(pitchY > 0) || !std::isfinite(pitchX) || !std::isfinite(pitchY)) {
        trace("MC::addCircleMatrix: multi cell \"" + m_name.str() + "\": the pitches " + std::to_string(pitchX) +
              " and " + std::to_string(pitchY) + " must be positive; no site made");
        return 0;
    }
    p1 = toCellFrame(p1);
    p2 = toCellFrame(p2);
    p3 = toCellFrame(p3);
    const double w = p2.x - p1.x;
    const double h = p2.y - p1.y;
    // The circle's diameter runs from p1 to the far corner of the site at p3. With p1 (0, 0), p2
    // (10, -10) and p3 (90, -90), the centre is (50, -50) and the radius about 70.7.
    const double cx = (p1.x + p3.x + w) / 2;
    const double cy = (p1.y + p3.y + h) / 2;
    const double radius = std::hypot(p3.x + w - p1.x, p3.y + h - p1.y) / 2;
    // The outer limit, about 77.8 in that example, bounds the grid search. The inner one, about
    // 74.2, decides which sites are kept; its 5 percent margin admits the taught corners, which
    // lie on the circle itself.
    const double outer = 1.1 * radius;
    const double inner = 1.05 * radius;

    // Whole pitches are stepped from p1, so the grid still passes through the taught site. With a
    // pitch of 10 the example's x0 ends at -30, which is 80 from the centre.
    double x0 = p1.x;
    while (std::abs(x0 - cx) <= outer)
        x0 -= pitchX;
    double y0 = p1.y;
    while (std::abs(y0 - cy) <= outer)
        y0 += pitchY;
    int32_t columns = 1;
    for (int32_t k = 0;; ++k) {
        const double e = x0 + w + k * pitchX;
        // The comparison with p3.x keeps the count going while the right edge is still left of the
        // circle. In the example the edges run from -20 to 120 before 130 ends the loop, giving 16
        // columns.
        if (!(e <= p3.x || std::abs(e - cx) <= outer))
            break;
        ++columns;
    }
    int32_t rows = 1;
    for (int32_t k = 0;; ++k) {
        const double f = y0 + h - k * pitchY;
        if (!(f >= p3.y || std::abs(f - cy) <= outer))
            break;
        ++rows;
    }

    const double focus = focusAxisPosition();
    auto inside = [&](double x, double y) { return std::hypot(x - cx, y - cy) <= inner; };
    int32_t n = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const double yc = y0 + h / 2 - r * pitchY;
        for (int32_t c = 0; c < columns; ++c) {
            const double xc = x0 + w / 2 + c * pitchX;
            const double left = xc - w / 2, right = xc + w / 2, top = yc - h / 2, bottom = yc + h / 2;
            // A site is kept only if all four corners fit. The example's p1 corner is 70.7 from
            // the centre and passes; a neighbour's corner at (-10, 0) is 78.1 away and fails.
            if (!(inside(left, top) && inside(right, top) && inside(left, bottom) && inside(right, bottom)))
                continue;
            // The number advances only for kept sites, so aliases run without gaps, row by row.
            if (!appendMatrixSite(cellName, prefix, ++n, z, focus, {left, top}, {right, bottom}))
                return 0;
        }
    }
    return Store(3) == 0 ? 1 : 0;
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(MC, Site, 148, 2)
    .QueryOffset(6)
    .Embedded(&MC::m_sites)
    .Embedded(&MC::m_params)
    .Ref(&MC::m_vision);
