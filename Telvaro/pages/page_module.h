#pragma once
// The page modules of the programming screen as the screen and the select dialogs reach
// them: one PageModule per object kind (die, carrier, single cell, multi cell, tray,
// application), each with the operations its select dialog routes to it and the set-up the
// screen runs. Every page installs its module; a place that no page filled (a screen built
// without its pages, as tests do) holds a RecordingPageModule that does nothing but write
// each call into one shared log ("mdlFGMCell.RemoveMC(MC2)"), so that the screen and the
// listener can be tested apart.
//
//   telvaro::installRecordingPages();                        // the screen, at start
//   telvaro::pagePlaces().install(telvaro::SelCreateObjectType::Die, std::make_shared<DiePage>());
//   if (auto* die = telvaro::pagePlaces().module(telvaro::SelCreateObjectType::Die)) die->LoadObject("D1");

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

namespace telvaro {

// The object kind of a select/create listener and of a page place. 0 (a new listener) and
// every other value route nowhere.
enum class SelCreateObjectType : int32_t {
    None = 0,
    Die = 1,
    Carrier = 2,
    SingleCell = 3,
    MultiCell = 4,
    Tray = 5,
    Application = 6,
};

inline constexpr int32_t kFirstObjectType = 1;
inline constexpr int32_t kLastObjectType = 6;

// True for the kinds 1 to 6.
bool isObjectType(int32_t kind);

// The programming screen's pages (CurrentProgrammingPage).
enum class ProgrammingPage : int32_t { Die = 0, SingleCell = 1, MultiCell = 2, Tray = 3, Application = 4 };

// One page module. Names are texts; an empty name makes create, copy, remove and load do
// nothing (the module's own rule). Each module reports its own errors (ShowError) and
// returns; nothing here throws to the caller by design.
class PageModule {
public:
    virtual ~PageModule() = default;

    // mdlFGDie.InitDiePage, mdlFGCarrier.InitCarrierGrid, mdlFGCell.InitSCPage,
    // mdlFGMCell.InitMCPage, mdlFGTray.InitTrayPage, mdlFGApp.InitAppPage.
    virtual void InitPage() = 0;
    // CreateDie, CreateCarrier, CreateSC, CreateMC, CreateTray, CreateApp (name).
    virtual void CreateObject(const QString& name) = 0;
    // CreateDieFrom, CreateCarrierFrom, CreateSCFrom, ... (source, new name).
    virtual void CreateObjectFrom(const QString& source, const QString& name) = 0;
    // LoadDie, ShowCarrier, LoadSC, LoadMC, LoadTray, LoadApp (name).
    virtual void LoadObject(const QString& name) = 0;
    // ReloadDie, UndoCarrier, ReloadSC, ReloadMC, ReloadTray, ReloadApp (name).
    virtual void ReloadObject(const QString& name) = 0;
    // RemoveDie, RemoveSC, RemoveMC, RemoveTray (name, cancel): a page whose question is
    // answered with Cancel sets cancel True. RemoveCarrier and RemoveApp take the name only
    // and never touch cancel.
    virtual void RemoveObject(const QString& name, bool& cancel) = 0;
    // SaveDie (), SaveCarrier () and SaveSC, SaveMC, SaveTray, SaveApp (name) -> the
    // module's result (die and carrier: whatever they return is not used).
    virtual bool SaveObject(const QString& name) = 0;

    // What the screen asks of a page when it is left; the defaults answer for a page
    // without shapes. The die page: the edited die's shapes wait to be rescaled after a size
    // change of its general list (DispenseShapesResize or StampingShapeResize).
    virtual bool ShapesAwaitRescale() const { return false; }
    // resetDieShapChange: the size change's rescale state cleared.
    virtual void ResetShapeRescale() {}
};

// The module and procedure names of a kind's operations, as the page modules are called
// ("mdlFGCell", "CreateSC"); empty texts for a kind outside 1 to 6.
struct PageProcedureNames {
    const char* module = "";
    const char* init = "";
    const char* create = "";
    const char* createFrom = "";
    const char* load = "";
    const char* reload = "";
    const char* remove = "";
    const char* save = "";
};
PageProcedureNames pageProcedureNames(SelCreateObjectType kind);

// The six page places, kinds 1 to 6 (GUI thread only).
class PagePlaces {
public:
    // The module of a kind, or null (no module installed, or a kind outside 1 to 6).
    PageModule* module(SelCreateObjectType kind) const;
    PageModule* module(int32_t kind) const;
    // Puts a module in its place (null empties it).
    void install(SelCreateObjectType kind, std::shared_ptr<PageModule> module);
    // Empties every place.
    void clear();

private:
    std::array<std::shared_ptr<PageModule>, 6> m_places;
};

PagePlaces& pagePlaces();

// The calls of the recording modules, one text each: "<module>.<procedure>(<arguments>)",
// arguments joined by ", " (a save: "mdlFGCell.SaveSC(C1)").
class PageCallLog {
public:
    void add(const QString& call) { m_calls.append(call); }
    const QStringList& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    QStringList m_calls;
};

PageCallLog& pageCallLog();

// A page place's stand-in: records each call in pageCallLog(). A remove of a name listed
// in cancelNames sets cancel (where the kind takes cancel), as a page whose question the
// user answered with Cancel; saves return saveResult.
class RecordingPageModule final : public PageModule {
public:
    explicit RecordingPageModule(SelCreateObjectType kind);

    void InitPage() override;
    void CreateObject(const QString& name) override;
    void CreateObjectFrom(const QString& source, const QString& name) override;
    void LoadObject(const QString& name) override;
    void ReloadObject(const QString& name) override;
    void RemoveObject(const QString& name, bool& cancel) override;
    bool SaveObject(const QString& name) override;

    SelCreateObjectType kind() const { return m_kind; }
    QStringList cancelNames;
    bool saveResult = true;

private:
    void record(const char* procedure, const QString& arguments);
    SelCreateObjectType m_kind;
};

// Fills every empty place with a RecordingPageModule of its kind.
void installRecordingPages();

}  // namespace telvaro
