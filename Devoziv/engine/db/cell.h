#pragma once
// Single and multi cells: their sites, parameters and vision controller. The sites come
// before the parameters here, the reverse of the tray.
//
// A cell builds its parameter list by name (only missing names are added, with their
// defaults) and its vision controller when it has none, whenever it is made, copied or read
// from the database. changeParlist puts every parameter back to its default and stores the
// cell; sites and vision tasks stay.

#include "engine/db/held_ref.h"
#include "engine/db/par_list.h"
#include "engine/db/site_parameter.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

class Vision;

// Parameter names of the cells' lists, and the texts their choices compare with.
namespace cell_par {
inline constexpr const char* kInkDot = "Ink Dot";
inline constexpr const char* kShape = "Shape";
inline constexpr const char* kWidthX = "Width (X Dimension)";
inline constexpr const char* kHeightY = "Height (Y Dimension)";
inline constexpr const char* kEyepoints = "Eyepoints";
inline constexpr const char* kLengthX = "Length (X Dimension)";
inline constexpr const char* kMultiCellWidthY = "Width  (Y Dimension)";  // two blanks, as stored
inline constexpr const char* kHeightZ = "Height (Z Dimension)";
inline constexpr const char* kInkDotChoices = "Before Align|After Align|Disable";
inline constexpr const char* kEyepointsChoices = "Disable|Enable";
inline constexpr const char* kEnable = "Enable";
// The vision tasks of a cell.
inline constexpr const char* kFirstCamAlign = "1st Cam Align";
inline constexpr const char* kFirstCamInkDot = "1st Cam Ink dot";
}  // namespace cell_par

// Re-reads owner, its parameter list with every parameter, and its site list with every
// site; the owner's result (0 on success).
int refreshWithLists(PtObject& owner, ParList& params, SiteParams& sites);

// What the single and the multi cell build alike.
namespace cell_detail {
// One parameter a cell builds when its list lacks the name (value in system units).
struct ParRow {
    const char* name;
    ParameterType type;
    Units units;
    const char* value;
    const char* choices = "";
};
// Adds the rows the list lacks, in order, at their defaults; selectable exactly when the
// row has choices.
void addMissing(ParList& list, const ParRow* rows, size_t count);
// Makes the cell's vision controller with "1st Cam Align" ("1p" 2 active, "2p" 4) and
// "1st Cam Ink dot" ("1p" 2) when vision is null, placed in base when given; then keeps
// the cell's hold on it. True when a controller was made.
bool ensureVision(Vision*& vision, HeldRef<Vision>& held, PtBase* base);
// The index of the parameter's value among its choices; -1 when missing or no choice.
int32_t choiceIndex(ParList& list, const char* name);
// True when the parameter's text equals text.
bool textEquals(ParList& list, const char* name, const char* text);
// A cell's builder: its vision controller (the cell marked modified when one is made),
// then the rows of its table that the list lacks.
void buildCell(Site& cell, Vision*& vision, HeldRef<Vision>& held, ParList& params, const ParRow* rows, size_t count);
// A cell's Assign: the cell, then its vision controller and sites, in base.
int assignCell(Site& cell, Vision* vision, SiteParams& sites, PtBase* base, void* transaction);
}  // namespace cell_detail

class SC : public Site {
    PT_CLASS(SC, 147)
public:
    SC() = default;
    // A new cell of that name: no sites, its parameters at their defaults, a new vision
    // controller with "1st Cam Align" and "1st Cam Ink dot".
    explicit SC(const PtString& name);
    // A copy under a new name: the site part (taught size flags included), copies of the
    // sites, of the list and of the vision controller; the controller's copy is placed in
    // the source's database.
    SC(const PtString& newName, const SC& source);
    explicit SC(DbCtor t) : Site(t), m_sites(t), m_params(t) {}
    SC& operator=(const SC&) = delete;
    ~SC() override;

    // A loaded cell: alignment state reset, missing parameters (and controller) added.
    void Activate() override;
    int PostRefresh(int result) override;
    // Places the cell with its vision controller and sites in the database.
    int Assign(PtBase* base, void* transaction = nullptr) override;
    // Deleting a cell deletes the model files of its vision controller's eye points first.
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;

    void buildParameters();
    // A new site of that name, appended (the cell is not stored); the append's result.
    int addSite(const PtString& name);
    // Every parameter back to its default, then the cell is stored (depth 3); 1 when stored.
    int changeParlist();
    bool isEyepointsEnabled();
    // "Ink Dot": 0 "Before Align", 1 "After Align", 2 "Disable", -1 otherwise.
    int32_t getInkDot();
    // The COM wrapper with one added reference (the caller releases it), made once; null
    // when it cannot be created.
    ISC* getProxy();

    SiteParams& getSitesList() { return m_sites; }
    ParList& getGeneralParList() { return m_params; }
    Vision* getVision() const { return m_vision; }

    SiteParams m_sites;  // embedded: "SitesList"
    ParList m_params;    // embedded: "GeneralParList"
    Vision* m_vision = nullptr;

private:
    HeldRef<Vision> m_heldVision;                         // transient
    comrt::WrapperHolder<ISC> m_proxy{CLSID_SC};          // transient
};

class MC : public Site {
    PT_CLASS(MC, 148)
public:
    MC() = default;
    // A new multi cell of that name, built as a single cell is, with its own list.
    explicit MC(const PtString& name);
    // A copy under a new name, as a single cell's copy.
    MC(const PtString& newName, const MC& source);
    explicit MC(DbCtor t) : Site(t), m_sites(t), m_params(t) {}
    MC& operator=(const MC&) = delete;
    ~MC() override;

    void Activate() override;
    int PostRefresh(int result) override;
    int Assign(PtBase* base, void* transaction = nullptr) override;
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;

    void buildParameters();
    int addSite(const PtString& name);
    int changeParlist();
    bool isEyepointsEnabled();
    int32_t getInkDot();
    // "Height (Z Dimension)": the surface height of the multi cell. It hides the site's
    // getHeight (the taught size), which the wrapper's Height reads through Site.
    double getHeight();
    // True when a site has the alias prefix + "_" + i for some i from 1 to rows x columns.
    bool hasMatrixSites(const PtString& prefix, int32_t rows, int32_t columns);

    // The matrix generators: sites for the single cell cellName at height z, numbered
    // prefix_1, prefix_2 ... row by row. The taught points are machine positions, mapped
    // into the multi cell's frame first. 1 when every site was appended and the multi cell
    // stored; 0 otherwise (the sites appended so far stay, nothing is stored).
    struct Point {
        double x = 0;
        double y = 0;
    };
    // P1 upper-left and P2 lower-right corner of the first cell, P3 upper-left corner of
    // the last.
    int addAutoMatrix(const PtString& cellName, const PtString& prefix, double z, int32_t rows, int32_t columns,
                      Point p1, Point p2, Point p3);
    // P the upper-left corner of the first cell; the cell's size is the single cell's.
    // 0 (nothing changed) when the bonder has no single cell of that name.
    int addManualMatrix(const PtString& cellName, const PtString& prefix, double z, int32_t rows, int32_t columns,
                        Point p, double pitchX, double pitchY);
    // The full cells inside the circle through the diagonal from P1 to the far corner of
    // the cell at P3. 0 (nothing changed) for a pitch that is not a positive number.
    int addCircleMatrix(const PtString& cellName, const PtString& prefix, double z, double pitchY, double pitchX,
                        Point p1, Point p2, Point p3);

    IMC* getProxy();

    SiteParams& getSitesList() { return m_sites; }
    ParList& getGeneralParList() { return m_params; }
    Vision* getVision() const { return m_vision; }

    SiteParams m_sites;
    ParList m_params;
    Vision* m_vision = nullptr;

private:
    // A point in the multi cell's frame: the alignment offsets taken off, then turned by
    // 360 - theta degrees.
    Point toCellFrame(Point p) const;
    // Appends one generated site; false when it could not be appended.
    bool appendMatrixSite(const PtString& cellName, const PtString& prefix, int32_t number, double z, double focus,
                          Point first, Point second);

    HeldRef<Vision> m_heldVision;                 // transient
    comrt::WrapperHolder<IMC> m_proxy{CLSID_MC};  // transient
};

using SCSet = PtTypedSet<SC, 174>;
using MCSet = PtTypedSet<MC, 175>;
using SCQuery = PtQueryOf<SC>;
using MCQuery = PtQueryOf<MC>;
