// The run screen's controls, the application choice, the material options, the panes and
// the chain of applications. The Run, Stop and Inspect commands and the controller's events
// are in run_app_commands.cpp.

#include "production/run_app.h"

#include "production/production_host.h"
#include "production/production_places.h"
#include "production/production_server.h"
#include "production/run_rules.h"
#include "production/select_curr_app.h"
#include "production/wafer_map_file.h"
#include "programming/ctl_cycles_list.h"
#include "programming/frm_search.h"
#include "programming/ctl_integrity.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/variant.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace telvaro {

using namespace production;

namespace {

QString toQ(const std::string& s)
{
    return QString::fromStdString(s);
}

// The application's pick-up sites' carrier states, in order.
std::vector<comrt::ComPtr<IComCarrierState>> carrierStates(IApplication* app)
{
    // The states come out flat, site by site and in list order inside a site: two sites holding a,
    // b and c give a, b, c. A site that doesn't offer IAppPUSitePar, or has no state list, adds
    // nothing. A failed call throws, so a caller never works with a half-read list.
    std::vector<comrt::ComPtr<IComCarrierState>> out;
    comrt::ComPtr<ISiteParams> sites;
    check(app->get_PUSites(sites.put()), "IApplication::PUSites");
    required(sites, "IApplication::PUSites");
    int32_t count = 0;
    check(sites->Count(&count), "ISiteParams::Count");
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant v;
        check(sites->Item(i, v.put()), "ISiteParams::Item");
        // pdispVal is a union member of the variant and is meaningful only when vt is VT_DISPATCH,
        // so the type is tested before it is read. An item of another type goes on as a null
        // pointer and is skipped below.
        auto site = comrt::queryInterface<IAppPUSitePar>(v->vt == VT_DISPATCH ? v->pdispVal : nullptr);
        if (!site) continue;
        comrt::ComPtr<ISetEnumeration> states;
        check(site->GetComCarrierStates(states.put()), "IAppPUSitePar::GetComCarrierStates");
        if (!states) continue;
        int32_t n = 0;
        check(states->get_Count(&n), "ISetEnumeration::Count");
        for (int32_t k = 0; k < n; ++k) {
            comrt::Variant s;
            check(states->Item(*comrt::Variant::i4(k), s.put()), "ISetEnumeration::Item");
            auto state = comrt::queryInterface<IComCarrierState>(s->vt == VT_DISPATCH ? s->pdispVal : nullptr);
            if (state) out.push_back(state);
        }
    }
    return out;
}

}  // namespace

// The controller's run events for the screen, on the GUI thread; dropped once the screen is gone.
class ctlRunApp::Events final : public _IAppControllerEventsSink {
public:
    explicit Events(ctlRunApp* screen) : m_screen(screen) {}
    HRESULT ApplicationStarted() override { return deliver("ApplicationStarted", [](ctlRunApp& s) { s.ApplicationStarted(); }); }
    HRESULT ApplicationStopped() override { return deliver("ApplicationStopped", [](ctlRunApp& s) { s.ApplicationStopped(); }); }
    HRESULT ApplicationCompleted() override
    {
        return deliver("ApplicationCompleted", [](ctlRunApp& s) { s.ApplicationCompleted(); });
    }
    HRESULT AdvanceDieIndex(int32_t die, int32_t next) override
    {
        return deliver("AdvanceDieIndex", [=](ctlRunApp& s) { s.AdvanceDieIndex(die, next); });
    }

private:
    // Runs f on the screen under an error trap that carries the event's name, for example
    // "ctlRunApp.m_AppController_AdvanceDieIndex". The QPointer turns null when the widget is
    // destroyed, so a late event finds no screen and does nothing. The controller gets S_OK in
    // that case too.
    template <class F>
    HRESULT deliver(const char* event, F&& f)
    {
        if (ctlRunApp* s = m_screen.data()) trapErrors(std::string("ctlRunApp.m_AppController_").append(event), [&] { f(*s); });
        return S_OK;
    }
    QPointer<ctlRunApp> m_screen;
};

// The controller isn't touched here. ShowMe takes it and subscribes to its events on a show, so
// the screen can be made before g_AppController is set.
ctlRunApp::ctlRunApp(ctlProduction* host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("RunApp"));
    markUserControl(this);
    build();
}

ctlRunApp::~ctlRunApp()
{
    // Ended first, while the object is still whole. The QPointer in Events is cleared by the base
    // class destructors, which run after this body and after the members are destroyed, so until
    // then an event could still reach the screen.
    m_subscription.reset();
}

bool ctlRunApp::chainStopped()
{
    // The flag is reached by reference: cmdRefresh_Click clears the same one, and UpdateControls
    // passes it on to the Run button's caption.
    return chainStoppedFlag();
}

// Makes the widgets, sets the default options and connects the signals, in that order. The
// defaults must come before the connections, or setting them would run the option handlers and
// write to the current application before the operator has chosen anything.
void ctlRunApp::build()
{
    // The option frames stand 720 twips apart; drawn 735 high they reached a pixel into the next.
    constexpr double kFrameHeight = 705;
    // The positions in this method are in twips, 1440 to the inch. At 96 dots per inch a pixel is
    // 15 twips, so the screen is 448 by 427 pixels.
    resize(twipsToPixelsX(6720), twipsToPixelsY(6405));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frmRunApp"));
    place(frame, 0, 0, 6720, 6405);
    const auto label = [&](const char* name, const char* caption, double l, double t, double w, double h) {
        auto* lbl = new QLabel(QString::fromUtf8(caption), frame);
        lbl->setObjectName(QString::fromUtf8(name));
        place(lbl, l, t, w, h);
    };
    const auto button = [&](QWidget* parent, const char* name, const char* caption, double l, double t, double w, double h) {
        auto* b = new QPushButton(QString::fromUtf8(caption), parent);
        b->setObjectName(QString::fromUtf8(name));
        place(b, l, t, w, h);
        return b;
    };
    const auto group = [&](QWidget* parent, const char* name, const char* caption, double l, double t, double w, double h) {
        auto* g = new QGroupBox(QString::fromUtf8(caption), parent);
        g->setObjectName(QString::fromUtf8(name));
        place(g, l, t, w, h);
        return g;
    };
    // Fills out with two radio buttons, index 0 at the left. They are named name0 and name1 unless
    // names gives names of its own. Handlers elsewhere rely on index 0 being "New" or "Align" and
    // index 1 being "Used" or "Skip".
    const auto pair = [&](QGroupBox* g, const char* name, const char* first, const char* second, double l0, double l1,
                          std::array<QRadioButton*, 2>& out, std::array<const char*, 2> names = {nullptr, nullptr}) {
        const char* captions[2] = {first, second};
        for (int i = 0; i < 2; ++i) {
            out[size_t(i)] = new QRadioButton(QString::fromUtf8(captions[i]), g);
            out[size_t(i)]->setObjectName(names[size_t(i)] ? QString::fromUtf8(names[size_t(i)])
                                                           : QString::fromUtf8(name) + QString::number(i));
        }
        // The second option stands where designed unless the first one's caption needs the room.
        const double second0 = std::max(l1, l0 + pixelsToTwipsX(out[0]->sizeHint().width()) + 60);
        // With l0 at 120 and l1 at 840, a first caption needing 900 twips pushes the second option
        // to 120 + 900 + 60 = 1080. One needing 500 ends at 680, so the second stays at 840. The
        // first option is then given the room up to 60 twips before the second.
        place(out[0], l0, 300, second0 - l0 - 60, 300);
        place(out[1], second0, 300, std::max(pixelsToTwipsX(out[1]->sizeHint().width()), 2415 - 60 - second0), 300);
    };

    label("Label2", "Application", 0, 600, 1035, 255);
    m_cmbApplication = new QComboBox(frame);
    m_cmbApplication->setObjectName(QStringLiteral("cmbApplication"));
    place(m_cmbApplication, 1110, 600, 2865, 315);
    m_cmdRefresh = button(frame, "cmdRefresh", "Refresh", 4200, 600, 735, 315);
    // The current application selection dialog opens from beside the application's name.
    m_cmdSelectApp = button(frame, "cmdSelectCurrApp", "Select...", 5040, 600, 855, 315);

    m_frmBondMaterial = group(frame, "frmBondMaterial", "Bond material", 0, 1200, 2415, kFrameHeight);
    pair(m_frmBondMaterial, "optBondMaterial", "New", "Used", 120, 840, m_optBondMaterial);
    m_cmdNewChain = button(m_frmBondMaterial, "CmdNewChain", "New Chain", 1680, 120, 735, 495);
    // Stays hidden until bondMaterialChanged finds that the selected application is the first of a
    // chain. CmdNewChain_Click hides it again.
    m_cmdNewChain->hide();
    m_frmSubstrateAlign = group(frame, "frmSubstrateAlign", "Substrate alignment", 2520, 1200, 2415, kFrameHeight);
    pair(m_frmSubstrateAlign, "optSubstrateAlign", "Align", "Skip", 120, 960, m_optSubstrateAlign);
    m_frmPickupMaterial = group(frame, "frmPickupMaterial", "Pickup material", 0, 1920, 2415, kFrameHeight);
    pair(m_frmPickupMaterial, "optPickupMaterial", "New", "Used", 120, 840, m_optPickupMaterial);
    auto* autoLoadHolder = new QFrame(frame);
    autoLoadHolder->setObjectName(QStringLiteral("frmAutoLoadHolder"));
    place(autoLoadHolder, 2520, 1920, 2415, kFrameHeight);
    m_frmAutoLoad = group(autoLoadHolder, "frmAutoLoad", "Substrate Auto Load", 0, 0, 2415, kFrameHeight);
    // Disabling the group disables the check box inside it as well. autoLoadFrame enables it once
    // the controller reports IsMTSExists.
    m_frmAutoLoad->setEnabled(false);
    m_chkStopAutoLoad = new QCheckBox(QStringLiteral("Stop Auto Load"), m_frmAutoLoad);
    m_chkStopAutoLoad->setObjectName(QStringLiteral("chkStopAutoLoad"));
    place(m_chkStopAutoLoad, 240, 360, 2175, 255);
    m_frmWafferCassette = group(frame, "frmWafferCassette", "Waffer Cassette", 0, 2640, 2415, 700);
    pair(m_frmWafferCassette, "optWafferCassette", "New", "Used", 120, 840, m_optWafferCassette);
    m_frmSinterNewUsed = group(frame, "frmSinterNewUsed", "Silver Sinter Film", 2520, 2640, 2415, 700);
    pair(m_frmSinterNewUsed, "", "New", "Used", 120, 1080, m_optSinter, {"OptSinterMaterialNew", "OptSinterMaterialUsed"});

    m_cmdRun = button(frame, "cmdRun", "Run", 0, 3360, 735, 375);
    m_cmdStop = button(frame, "cmdStop", "Stop", 840, 3360, 735, 375);
    m_cmdInspection = button(frame, "cmdInspection", "Inspect", 1680, 3360, 1095, 375);
    m_cmdIntegrity = button(frame, "cmdIntegrity", "Integrity Check", 2880, 3360, 1275, 375);
    m_cmdGo = button(frame, "cmdGo", "Sites", 4260, 3360, 675, 375);
    // One line below the buttons (the designed frame reached a pixel into them).
    m_frmCurCycle = group(frame, "frmCurCycle", "", 0, 3780, 4935, 2535);
    m_txtCurCycle = new QPlainTextEdit(m_frmCurCycle);
    m_txtCurCycle->setObjectName(QStringLiteral("txtCurCycle"));
    m_txtCurCycle->setReadOnly(true);
    m_txtCurCycle->setFrameShape(QFrame::NoFrame);
    // A text edit paints its background with the Base colour. Giving it the button colour lets the
    // read-only text look like part of the frame and not like an input field.
    QPalette face = m_txtCurCycle->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    m_txtCurCycle->setPalette(face);
    place(m_txtCurCycle, 120, 240, 4695, 2235);
    // Why the last run ended, above the application's name.
    m_lblRunStatus = new QLabel(frame);
    m_lblRunStatus->setObjectName(QStringLiteral("lblRunStatus"));
    m_lblRunStatus->setWordWrap(true);
    m_lblRunStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    {
        QPalette red = m_lblRunStatus->palette();
        red.setColor(QPalette::WindowText, QColor(192, 0, 0));
        m_lblRunStatus->setPalette(red);
    }
    place(m_lblRunStatus, 0, 0, 6600, 585);
    m_lblRunStatus->hide();
    // Captions wider than their designed buttons (the program's font) widen them; the
    // buttons of a row keep their order and gaps.
    const auto flow = [](std::initializer_list<QPushButton*> row) {
        // Works in pixels, from left to right; -1 means no button has been laid out yet. Example
        // at 96 dots per inch: Run starts at 0 and is 49 wide, Stop is at 56 and the gap is 7. If
        // Run's caption needs 60, Stop moves to 60 + 7 = 67, and the buttons after it are pushed
        // on in turn. A button is never narrowed or moved left.
        int right = -1;
        for (QPushButton* b : row) {
            const int needed = b->fontMetrics().horizontalAdvance(b->text().isEmpty() ? QStringLiteral("Resume") : b->text()) + 16;
            const int gap = twipsToPixelsX(105);
            if (right >= 0 && b->x() < right + gap) b->move(right + gap, b->y());
            if (b->width() < needed) b->resize(needed, b->height());
            right = b->x() + b->width();
        }
    };
    flow({m_cmdRefresh, m_cmdSelectApp});
    // "Run" also reads "Resume".
    m_cmdRun->setText(QStringLiteral("Resume"));
    flow({m_cmdRun, m_cmdStop, m_cmdInspection, m_cmdIntegrity, m_cmdGo});
    m_cmdRun->setText(QStringLiteral("Run"));

    // The panes of the programming aids, over the cycle description when shown.
    m_Integrity = new ctlIntegrity(this);
    m_Integrity->setObjectName(QStringLiteral("Integrity"));
    place(m_Integrity, 0, 3840, 4935, 2355);
    m_Integrity->hide();
    m_CyclesList = new ctlCyclesList(this);
    m_CyclesList->setObjectName(QStringLiteral("CyclesList"));
    place(m_CyclesList, 0, 3840, 4935, 2415);
    m_CyclesList->hide();
    // The callback reads the option at the moment it is called, not the value it had when the
    // screen was built.
    m_CyclesList->GetBondMaterialUsedFlag = [this] { return GetBondMaterialUsedFlag(); };

    // Nothing is connected yet, so these calls only set the picture. UpdateControls later replaces
    // it with the application's stored values.
    m_optBondMaterial[0]->setChecked(true);
    m_optSubstrateAlign[0]->setChecked(true);
    m_optPickupMaterial[0]->setChecked(true);
    m_optWafferCassette[1]->setChecked(true);
    m_optSinter[0]->setChecked(true);

    // A change within a pair emits toggled twice, off for one button and on for the other; testing
    // on makes the work run once. toggled, unlike clicked, is also emitted when code changes the
    // option, so select() runs these handlers too. Setting an option that is already on emits
    // nothing.
    const auto onSelect = [this](QRadioButton* option, const char* handler, auto&& work) {
        connect(option, &QRadioButton::toggled, this, [this, handler, work](bool on) {
            if (on) guardSlot(this, handler, work);
        });
    };
    for (QRadioButton* o : m_optBondMaterial) onSelect(o, "optBondMaterial_Click", [this] { bondMaterialChanged(); });
    for (QRadioButton* o : m_optPickupMaterial) onSelect(o, "optPickupMaterial_Click", [this] { pickupMaterialChanged(); });
    for (QRadioButton* o : m_optWafferCassette)
        onSelect(o, "optWafferCassette_Click", [this] { waferCassetteChanged(); });
    for (QRadioButton* o : m_optSubstrateAlign)
        onSelect(o, "optSubstrateAlign_Click", [this] { substrateAlignChanged(); });
    onSelect(m_optSinter[0], "OptSinterMaterialNew_Click", [this] { sinterChanged(true); });
    onSelect(m_optSinter[1], "OptSinterMaterialUsed_Click", [this] { sinterChanged(false); });
    // Ticking stops the automatic loading and clearing the tick sets it again. autoLoadFrame
    // clears the box with its signals blocked, so that reset doesn't pass through here.
    connect(m_chkStopAutoLoad, &QCheckBox::toggled, this, [this](bool on) {
        guardSlot(this, "chkStopAutoLoad_Click", [&] {
            required(m_AppController, "m_AppController");
            if (on)
                check(m_AppController->stopAutoLoadMTS(), "IAppController::stopAutoLoadMTS");
            else
                check(m_AppController->setAutoLoadMTS(), "IAppController::setAutoLoadMTS");
        });
    });
    // activated is emitted for the operator's choice only, and also when the same row is picked
    // again. The setCurrentIndex calls in fillList and UpdateControls therefore don't start a
    // change of application.
    connect(m_cmbApplication, &QComboBox::activated, this,
            [this] { guardSlot(this, "cmbApplication_Click", [&] { cmbApplication_Click(); }); });
    const auto onClick = [this](QPushButton* b, const char* handler, void (ctlRunApp::*member)()) {
        connect(b, &QPushButton::clicked, this, [this, handler, member] { guardSlot(this, handler, [&] { (this->*member)(); }); });
    };
    onClick(m_cmdRefresh, "cmdRefresh_Click", &ctlRunApp::cmdRefresh_Click);
    onClick(m_cmdRun, "cmdRun_Click", &ctlRunApp::cmdRun_Click);
    onClick(m_cmdStop, "cmdStop_Click", &ctlRunApp::cmdStop_Click);
    onClick(m_cmdInspection, "cmdInspection_Click", &ctlRunApp::cmdInspection_Click);
    onClick(m_cmdIntegrity, "cmdIntegrity_Click", &ctlRunApp::cmdIntegrity_Click);
    onClick(m_cmdGo, "cmdGo_Click", &ctlRunApp::cmdGo_Click);
    onClick(m_cmdNewChain, "CmdNewChain_Click", &ctlRunApp::CmdNewChain_Click);
    connect(m_cmdSelectApp, &QPushButton::clicked, this, [this] {
        guardSlot(this, "cmdSelectCurrApp_Click", [&] {
            SelectCurrApp dialog(this);
            dialogs().execDialog(dialog);
        });
    });
}

// Runs on each show, not just the first, so ShowMe has to bear repeated calls. The trap keeps an
// exception from travelling into Qt's event dispatch.
void ctlRunApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    trapErrors("ctlRunApp.UserControl_Show", [&] { ShowMe(); });
}

void ctlRunApp::fillList()
{
    m_cmbApplication->clear();
    required(g_Bonder, "g_Bonder");
    int32_t count = 0;
    check(g_Bonder->get_ApplicationsNumber(&count), "IBonder::ApplicationsNumber");
    QStringList names;
    for (int32_t i = 0; i < count; ++i) {
        comrt::ComPtr<IApplication> app;
        check(g_Bonder->getApplicationByIndex(i, app.put()), "IBonder::getApplicationByIndex");
        names << applicationName(app.get());
    }
    // The list sorts itself, as the operator reads it: without regard to case.
    names.sort(Qt::CaseInsensitive);
    // After the sort a row number no longer matches the index getApplicationByIndex takes. That is
    // why the rest of the screen finds applications by name.
    m_cmbApplication->addItems(names);
    // A combo box that was empty selects its first row when items are added. Clearing that leaves
    // no application chosen until the operator picks one or UpdateControls finds the controller's
    // own.
    m_cmbApplication->setCurrentIndex(-1);
}

// While the list is empty, a show tries to take the controller if there is none yet, fills the
// list and brings the controls in line. With a filled list it refills only when the bonder's
// application count has changed, because fillList drops the operator's selection.
void ctlRunApp::ShowMe()
{
    m_inspectRequest = false;
    if (m_cmbApplication->count() == 0) {
        if (!m_AppController) {
            m_AppController = g_AppController;
            if (m_AppController) {
                // The controller and its subscription are set up together, and only while
                // m_AppController is still null, so later shows don't subscribe a second time.
                // m_sink holds a reference to the sink for as long as the screen exists.
                comrt::ComPtr<Events> sink = comrt::make<Events>(this);
                m_sink = comrt::ComPtr<IUnknown>(sink->identity());
                m_subscription = comrtqt::EventSubscription(m_AppController.get(), _IAppControllerEvents::iid, m_sink.get());
            }
        }
        fillList();
        UpdateControls();
    } else {
        int32_t count = 0;
        required(g_Bonder, "g_Bonder");
        check(g_Bonder->get_ApplicationsNumber(&count), "IBonder::ApplicationsNumber");
        if (count != m_cmbApplication->count()) fillList();
    }
    // Where the equipment has no silver sintering, the film options are hidden. Without
    // g_Equipment nothing is known, and they stay as they are.
    if (g_Equipment && !flag(g_Equipment.get(), &IEquipment::get_SilverSinteringEnabled, "IEquipment::SilverSinteringEnabled")) {
        m_frmSinterNewUsed->hide();
        for (QRadioButton* o : m_optSinter) o->hide();
    }
}

// An empty string means no row is selected; callers test for that before they use the name.
QString ctlRunApp::selectedText() const
{
    return m_cmbApplication->currentIndex() < 0 ? QString() : m_cmbApplication->currentText();
}

// Looks up the application selected in the list, not the controller's current one. The answer is
// false with nothing selected, without a bonder, or when the name isn't found. Otherwise the
// parameter must read exactly "Enable", and an application that lacks the parameter raises an
// error instead of giving false.
bool ctlRunApp::specialOrderOn() const
{
    const QString name = selectedText();
    if (name.isEmpty() || !g_Bonder) return false;
    comrt::ComPtr<IApplication> app;
    check(g_Bonder->getApplicationByName(comrt::Bstr(name.toStdString()).get(), app.put()), "IBonder::getApplicationByName");
    if (!app) return false;
    return applicationParameter(app.get(), "Special Pickup Order") == QLatin1String("Enable");
}

QString ctlRunApp::chainApplications() const
{
    return controllerParameter(m_AppController.get(), "Chain Applications");
}

// The two directions don't balance: true pushes one override cursor, false pops the whole stack.
// False can therefore be called without a matching true, as the catch blocks do, and a single
// false also clears several earlier pushes.
void ctlRunApp::setBusyPointer(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// Checking one button unchecks the other. If this changes the option, its toggled handler runs
// before select returns, which stores the value in the current application, saves it and calls
// UpdateControls. If the option is already set, nothing happens and nothing is written.
void ctlRunApp::select(const std::array<QRadioButton*, 2>& pair, bool first)
{
    pair[first ? 0 : 1]->setChecked(true);
}

// Enables the frame by whether there is an MTS and clears the stop box. setAutoLoadMTS is called
// once for an existing MTS and once more for setAgainAlways: a choice from the list (true) calls
// it even without an MTS, a refresh (false) doesn't.
void ctlRunApp::autoLoadFrame(bool setAgainAlways)
{
    required(m_AppController, "m_AppController");
    const bool mts = flag(m_AppController.get(), &IAppController::get_IsMTSExists, "IAppController::IsMTSExists");
    // Without the blocker, clearing a ticked box would run chkStopAutoLoad_Click and add another
    // setAutoLoadMTS call.
    const QSignalBlocker quiet(m_chkStopAutoLoad);
    m_frmAutoLoad->setEnabled(mts);
    m_chkStopAutoLoad->setChecked(false);
    if (mts) check(m_AppController->setAutoLoadMTS(), "IAppController::setAutoLoadMTS");
    if (setAgainAlways) check(m_AppController->setAutoLoadMTS(), "IAppController::setAutoLoadMTS");
}

// There are two kinds of failure: a failed call throws, while a call that succeeds but builds
// nothing shows the message and returns false, so the caller can simply stop.
bool ctlRunApp::buildCycleSequence()
{
    VARIANT_BOOL built = VARIANT_FALSE;
    check(m_AppController->BuildCycleSequence(&built), "IAppController::BuildCycleSequence");
    if (isTrue(built)) return true;
    dialogs().message(QStringLiteral("Failed to build a list of cycles"), MsgButtons::OkOnly, {}, MsgIcon::Critical);
    return false;
}

// The last step of choosing or refreshing an application: it builds the cycles, fills the cycle
// list, lets the host load, then switches the yellow light on. Callers must have set the current
// application already. If a call throws, the wait cursor is still on, and the callers' catch
// blocks remove it.
void ctlRunApp::prepareCycles()
{
    DoEvents();
    setBusyPointer(true);
    m_Integrity->Init(selectedText());
    m_CyclesList->hide();
    VARIANT_BOOL built = VARIANT_FALSE;
    check(m_AppController->BuildCycleSequence(&built), "IAppController::BuildCycleSequence");
    if (!isTrue(built)) {
        // The pointer is restored before the message, so the operator doesn't answer it under a
        // wait cursor. The return leaves m_cyclesListReady false, so picking the same application
        // again makes another attempt, and neither the host's load nor the light is reached.
        setBusyPointer(false);
        dialogs().message(QStringLiteral("Failed to build a list of cycles"), MsgButtons::OkOnly, {}, MsgIcon::Critical);
        return;
    }
    m_CyclesList->Reinit();
    m_CyclesList->Init(m_AppController.get(), GetBondMaterialUsedFlag());
    m_cyclesListReady = true;
    m_host->LoadAll();
    setBusyPointer(false);
    lightOn(LLD_O_EFF_ALERT_YELLOW);
}

// Handles a pick from the list. A different application is made current at the controller first,
// because specialOrderOn's branch, UpdateControls and prepareCycles all work on the controller's
// current application after that.
void ctlRunApp::cmbApplication_Click()
{
    try {
        const QString name = selectedText();
        if (m_cmbApplication->currentIndex() < 0) return;
        required(m_AppController, "m_AppController");
        comrt::ComPtr<IApplication> current = currentApplication(m_AppController.get());
        // The same application again changes nothing; but one the controller holds as
        // current while the screen has no cycle list for it is prepared as a fresh choice is
        // (its cycles, the manual load tab's carriers and the wait for the material).
        if (current && applicationName(current.get()) == name) {
            m_Integrity->hide();
            if (!m_cyclesListReady) {
                UpdateControls();
                autoLoadFrame(true);
                prepareCycles();
            }
            return;
        }
        m_Integrity->show();
        check(m_AppController->setCurrentApplication(comrt::Bstr(name.toStdString()).get()),
              "IAppController::setCurrentApplication");
        // With the special pickup order, new bond material is stored and saved before
        // UpdateControls runs, since that method reads the value back into the options.
        if (specialOrderOn()) {
            comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
            required(app, "IAppController::Application");
            check(app->put_UseNewBondMaterial(VARIANT_TRUE), "IApplication::UseNewBondMaterial");
            check(app->Save(), "IApplication::Save");
        }
        // Cleared before the preparation starts. If a later step fails, the screen knows it has no
        // cycle list for this application.
        m_cyclesListReady = false;
        UpdateControls();
        if (name.isEmpty()) return;
        autoLoadFrame(true);
        prepareCycles();
    } catch (...) {
        // prepareCycles may have thrown with the wait cursor on. It is removed here, and the error
        // goes on to the slot's guard.
        setBusyPointer(false);
        throw;
    }
}

// Unlike a pick from the list, this sets the application again even if it is already current. It
// also clears the chain-stopped flag, and does so before the name is tested, so the flag is
// cleared with nothing selected as well. CmdNewChain_Click uses it as its first and last large
// step.
void ctlRunApp::cmdRefresh_Click()
{
    try {
        chainStoppedFlag() = false;
        const QString name = selectedText();
        if (name.isEmpty()) return;
        required(m_AppController, "m_AppController");
        m_Integrity->show();
        check(m_AppController->setCurrentApplication(comrt::Bstr(name.toStdString()).get()),
              "IAppController::setCurrentApplication");
        // Goes further than a pick from the list: the pickup material also counts as new, and the
        // die carrier index starts again at 0. This is saved before UpdateControls reads it back.
        if (specialOrderOn()) {
            comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
            required(app, "IAppController::Application");
            check(app->put_UseNewBondMaterial(VARIANT_TRUE), "IApplication::UseNewBondMaterial");
            check(m_AppController->put_DieCarrierIdx(0), "IAppController::DieCarrierIdx");
            check(app->put_UseNewPickupMaterial(VARIANT_TRUE), "IApplication::UseNewPickupMaterial");
            check(app->Save(), "IApplication::Save");
        }
        m_cyclesListReady = false;
        if (flag(m_AppController.get(), &IAppController::get_IsWCHEnabled, "IAppController::IsWCHEnabled"))
            m_host->set_WCClick(false);
        UpdateControls();
        autoLoadFrame(false);
        prepareCycles();
    } catch (...) {
        setBusyPointer(false);
        throw;
    }
}

// Brings the controls in line with the controller's current application. A select that changes an
// option runs that option's handler, which stores the value and calls this method again. The inner
// pass finds that option already set, so the nesting ends. Code added here must stand being
// entered a second time before the first pass is over.
void ctlRunApp::UpdateControls()
{
    if (m_cmbApplication->currentText().isEmpty()) m_Integrity->hide();
    m_frmBondMaterial->setEnabled(true);
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    // With no current application the option frames and the command buttons are disabled and the
    // options keep their last state. Run and Stop both being off is what the last line of this
    // method later recognises.
    if (!app) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_frmBondMaterial, m_frmSubstrateAlign, m_frmPickupMaterial,
                                                          m_frmWafferCassette, m_frmSinterNewUsed, m_cmdRun, m_cmdStop,
                                                          m_cmdInspection, m_cmdIntegrity, m_cmdGo})
            w->setEnabled(false);
        return;
    }
    m_cmdIntegrity->setEnabled(true);
    m_cmdGo->setEnabled(true);
    const QString name = applicationName(app.get());
    const int index = m_cmbApplication->findText(name, Qt::MatchExactly);
    // The controller's application may not be in the list. The options are then left alone, though
    // Integrity Check and Sites have already been enabled.
    if (index < 0) return;
    m_cmbApplication->setCurrentIndex(index);
    const auto get = [&](HRESULT (IApplication::*g)(VARIANT_BOOL*), const char* call) { return flag(app.get(), g, call); };
    // While this is set, bondMaterialChanged knows the option was moved by this method and not by
    // the operator, and doesn't pass the change on to the cycle list. The catch clears it, or one
    // failed read would cut the cycle list off from later choices.
    m_updating = true;
    try {
        select(m_optBondMaterial, get(&IApplication::get_UseNewBondMaterial, "IApplication::UseNewBondMaterial"));
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
    VARIANT_BOOL sinter = VARIANT_FALSE;
    check(app->get_hasSinterMaterial(&sinter), "IApplication::hasSinterMaterial");
    m_frmSinterNewUsed->setEnabled(isTrue(sinter));
    for (QRadioButton* o : m_optSinter) o->setEnabled(isTrue(sinter));
    bool wch = false;
    if (g_Equipment) {
        comrt::ComPtr<IWCH> handler;
        check(g_Equipment->get_WCH(handler.put()), "IEquipment::WCH");
        // Both the handler and the controller must report it enabled. The null test comes first
        // because flag throws on a null object, and equipment without such a handler is an
        // ordinary case here.
        wch = handler && flag(handler.get(), &IWCH::get_WCHEnabled, "IWCH::WCHEnabled") &&
              flag(m_AppController.get(), &IAppController::get_IsWCHEnabled, "IAppController::IsWCHEnabled");
    }
    m_frmWafferCassette->setEnabled(wch);
    for (QRadioButton* o : m_optWafferCassette) o->setEnabled(wch);
    select(m_optSinter, get(&IApplication::get_UsedNewSinterMaterial, "IApplication::UsedNewSinterMaterial"));
    select(m_optPickupMaterial, get(&IApplication::get_UseNewPickupMaterial, "IApplication::UseNewPickupMaterial"));
    VARIANT_BOOL pickup = VARIANT_FALSE;
    check(app->hasPickupMaterial(&pickup), "IApplication::hasPickupMaterial");
    const bool canResume = get(&IApplication::get_CanResume, "IApplication::CanResume");
    // This only enables; when the condition fails, the frame stays as it was. For an application
    // with pickup material, a carrier not unloaded and a run that can resume leave it untouched,
    // while either an unloaded carrier or no resume opens it.
    if (isTrue(pickup) && (get(&IApplication::get_WasCarrierUnload, "IApplication::WasCarrierUnload") || !canResume))
        m_frmPickupMaterial->setEnabled(true);
    select(m_optSubstrateAlign, get(&IApplication::get_AlignSubstrate, "IApplication::AlignSubstrate"));
    // isEnabled also counts the parents, so the alignment frame stays off while the whole screen
    // is disabled.
    m_frmSubstrateAlign->setEnabled(m_frmBondMaterial->isEnabled());
    select(m_optWafferCassette, get(&IApplication::get_UseNewWafferCassette, "IApplication::UseNewWafferCassette"));
    // The caption is more than display: cmdGo_Click compares it with "Run" to decide whether the
    // cycles may be built.
    m_cmdRun->setText(production::runCaption(canResume, chainStopped(), m_completed));
    // Run is enabled again only if Stop is off too. Run off with Stop on is left alone, so
    // refreshing the controls doesn't open Run in that state.
    if (!m_cmdRun->isEnabled() && !m_cmdStop->isEnabled()) m_cmdRun->setEnabled(true);
}

// Runs for the operator's choice and for a select from code alike. The New Chain button is
// reconsidered only when New is chosen and the controller's "Chain Applications" reads "Yes";
// otherwise it keeps its present visibility.
void ctlRunApp::bondMaterialChanged()
{
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    if (!app) return;
    const bool isNew = m_optBondMaterial[0]->isChecked();
    if (!m_updating) m_CyclesList->SetNewBondMaterial(isNew);
    check(app->put_UseNewBondMaterial(vb(isNew)), "IApplication::UseNewBondMaterial");
    check(app->Save(), "IApplication::Save");
    if (chainApplications() == QLatin1String("Yes") && isNew) m_cmdNewChain->setVisible(ShowNewChainButton());
    // Comes last because it reads the stored value back into the options. Before the put it would
    // turn the option back to the old value. The other option handlers keep the same order.
    UpdateControls();
}

void ctlRunApp::pickupMaterialChanged()
{
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    if (!app) return;
    // Read before select, because select can start waferCassetteChanged, whose UpdateControls
    // still finds the old stored value and may move this option back. The put below writes the
    // choice from this copy, and the closing UpdateControls then sets the option to it.
    const bool isNew = m_optPickupMaterial[0]->isChecked();
    // Used pickup material forces the cassette to Used, and waferCassetteChanged forces the pickup
    // material to New for a new cassette. A new cassette with used pickup material is thus not a
    // pair these handlers leave behind. New pickup material starts at die carrier index 0.
    if (!isNew) {
        select(m_optWafferCassette, false);
        check(app->put_UseNewWafferCassette(VARIANT_FALSE), "IApplication::UseNewWafferCassette");
    } else {
        check(m_AppController->put_DieCarrierIdx(0), "IAppController::DieCarrierIdx");
    }
    check(app->put_UseNewPickupMaterial(vb(isNew)), "IApplication::UseNewPickupMaterial");
    check(app->Save(), "IApplication::Save");
    UpdateControls();
}

void ctlRunApp::waferCassetteChanged()
{
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    if (!app) return;
    // Kept in a local for the same reason as in pickupMaterialChanged: the nested handlers may
    // move this option before its own value is stored.
    const bool isNew = m_optWafferCassette[0]->isChecked();
    if (isNew) {
        select(m_optPickupMaterial, true);
        check(m_AppController->put_DieCarrierIdx(0), "IAppController::DieCarrierIdx");
        check(app->put_UseNewPickupMaterial(VARIANT_TRUE), "IApplication::UseNewPickupMaterial");
        // Must follow the select above. The nested handlers can pass through the Used branch and
        // call setWCUsed(true), and this call has the last word.
        m_host->setWCUsed(false);
    } else {
        m_host->setWCUsed(true);
    }
    check(app->put_UseNewWafferCassette(vb(isNew)), "IApplication::UseNewWafferCassette");
    check(app->Save(), "IApplication::Save");
    UpdateControls();
}

// New film sets all sinter indexes anew unless the film named in m_finishedSinter is reported
// finished. With an empty name the controller isn't asked and the indexes are set; with a name and
// a true answer they are left alone; with a name and a false answer they are set. Used film never
// touches them.
void ctlRunApp::sinterChanged(bool newFilm)
{
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    if (!app) return;
    if (newFilm) {
        VARIANT_BOOL finished = VARIANT_FALSE;
        if (!m_finishedSinter.isEmpty())
            check(m_AppController->getSinterFinished(comrt::Bstr(m_finishedSinter.toStdString()).get(), &finished),
                  "IAppController::getSinterFinished");
        if (m_finishedSinter.isEmpty() || !isTrue(finished)) check(app->setAllSinterIdx(), "IApplication::setAllSinterIdx");
    }
    check(app->put_UsedNewSinterMaterial(vb(newFilm)), "IApplication::UsedNewSinterMaterial");
    check(app->Save(), "IApplication::Save");
    UpdateControls();
}

void ctlRunApp::substrateAlignChanged()
{
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    if (!app) return;
    check(app->put_AlignSubstrate(vb(m_optSubstrateAlign[0]->isChecked())), "IApplication::AlignSubstrate");
    check(app->Save(), "IApplication::Save");
    UpdateControls();
}

// The select stores and saves the value through the option's handler, but only if the option was
// on Used. The host's flag is set in both cases.
void ctlRunApp::SetNewBondMaterial()
{
    select(m_optBondMaterial, true);
    m_host->RunNewBond = true;
}

void ctlRunApp::SetNewPickupMaterial()
{
    select(m_optPickupMaterial, true);
    m_host->RunNewPickup = true;
}

// Through waferCassetteChanged a change to New also turns the pickup material to New. RunNewPickup
// isn't set by this, only RunNewWC.
void ctlRunApp::SetNewWC()
{
    select(m_optWafferCassette, true);
    m_host->RunNewWC = true;
}

// Through pickupMaterialChanged a change to Used also turns the cassette to Used.
void ctlRunApp::SetUsedCarrier()
{
    select(m_optPickupMaterial, false);
}

void ctlRunApp::SetUsedWC()
{
    select(m_optWafferCassette, false);
}

// Writes straight to the application and doesn't move the option on the screen, which follows at
// the next UpdateControls. Without a current application it does nothing.
void ctlRunApp::NewPickUp()
{
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    if (!app) return;
    check(m_AppController->put_DieCarrierIdx(0), "IAppController::DieCarrierIdx");
    check(app->put_UseNewPickupMaterial(VARIANT_TRUE), "IApplication::UseNewPickupMaterial");
    check(app->Save(), "IApplication::Save");
}

// True while "New" is chosen and false for "Used"; the value is handed to the cycle list in this
// sense.
bool ctlRunApp::GetBondMaterialUsedFlag() const
{
    return m_optBondMaterial[0]->isChecked();
}

void ctlRunApp::setScreenEnabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

// Switches the integrity pane on or off, reading it in before it is shown. isHidden asks whether
// the pane itself was hidden, whatever the state of its parents. The cycle list is hidden in every
// case because it occupies the same place. With nothing selected, a hidden pane stays hidden.
void ctlRunApp::cmdIntegrity_Click()
{
    try {
        if (m_Integrity->isHidden() && !selectedText().isEmpty()) {
            DoEvents();
            setBusyPointer(true);
            m_Integrity->Init(selectedText());
            setBusyPointer(false);
            m_Integrity->show();
        } else if (!m_Integrity->isHidden()) {
            m_Integrity->hide();
        }
        m_CyclesList->hide();
    } catch (...) {
        setBusyPointer(false);
        throw;
    }
}

void ctlRunApp::cmdGo_Click()
{
    if (selectedText().isEmpty()) return;
    if (m_CyclesList->isHidden()) {
        // The sequence is built here only for a fresh run whose list isn't ready yet. With the
        // caption "Resume", or with Run disabled, the list is shown as it stands and the
        // controller isn't asked to build. A failed build leaves the list hidden.
        if (m_cmdRun->isEnabled() && m_cmdRun->text() == QLatin1String("Run") && !m_cyclesListReady) {
            required(m_AppController, "m_AppController");
            if (!buildCycleSequence()) return;
            m_CyclesList->Init(m_AppController.get(), GetBondMaterialUsedFlag());
            m_cyclesListReady = true;
        }
        m_CyclesList->show();
    } else {
        m_CyclesList->hide();
    }
}

// Besides answering, this fills m_chainList, which CmdNewChain_Click works through. For a chain A,
// B, C it is true with A selected and false with B. When the parameter reads "No" or the bonder
// has no chain stored, it returns early and the earlier list is kept.
bool ctlRunApp::ShowNewChainButton()
{
    required(g_Bonder, "g_Bonder");
    comrt::Bstr stored;
    check(g_Bonder->get_ChainApps(stored.put()), "IBonder::ChainApps");
    if (chainApplications() == QLatin1String("No") || stored.utf8().empty()) return false;
    m_chainList = chainParts(toQ(stored.utf8()));
    m_chainListFilled = true;
    return !m_chainList.isEmpty() && m_chainList.first() == selectedText();
}

// Starts a chain afresh. For A, B, C: refresh the selected application, make B and then C current
// and clear their bonding cycles, then return to A and refresh again. A chain of fewer than two
// applications gets just the first refresh.
void ctlRunApp::CmdNewChain_Click()
{
    cmdRefresh_Click();
    if (m_chainListFilled && m_chainList.size() >= 2) {
        bool mapCopied = false;
        for (int i = 0; i < m_chainList.size(); ++i) {
            // The first entry needs no switch, as cmdRefresh_Click has already made the selected
            // application current, and the button is offered when that is the chain's first.
            if (i > 0) {
                check(m_AppController->setCurrentApplication(comrt::Bstr(m_chainList[i].toStdString()).get()),
                      "IAppController::setCurrentApplication");
                comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
                // The wafer map is made once per chain, for the first later application whose
                // first pickup site is of type "Wafer". Further sites aren't looked at.
                if (app && !mapCopied) {
                    comrt::ComPtr<ISiteParams> sites;
                    check(app->get_PUSites(sites.put()), "IApplication::PUSites");
                    int32_t count = 0;
                    if (sites) check(sites->Count(&count), "ISiteParams::Count");
                    if (count > 0) {
                        comrt::Variant v;
                        check(sites->Item(0, v.put()), "ISiteParams::Item");
                        auto site = comrt::queryInterface<ISiteParameter>(v->vt == VT_DISPATCH ? v->pdispVal : nullptr);
                        comrt::Bstr type;
                        if (site) check(site->get_devType(type.put()), "ISiteParameter::devType");
                        if (type.utf8() == "Wafer") {
                            CreateWaferMap();
                            mapCopied = true;
                        }
                    }
                }
                if (app) {
                    comrt::ComPtr<ISetEnumeration> cycles;
                    check(app->get_BondingCycles(cycles.put()), "IApplication::get_BondingCycles");
                    int32_t n = 0;
                    if (cycles) check(cycles->get_Count(&n), "ISetEnumeration::Count");
                    // Cleared only if there are cycles; a missing list counts as none, since n
                    // stays 0.
                    if (n > 0) check(m_AppController->clearApplicationBondingCycles(), "IAppController::clearApplicationBondingCycles");
                }
            }
            select(m_optPickupMaterial, true);
            select(m_optBondMaterial, true);
        }
        check(m_AppController->put_AppContinueRun(VARIANT_FALSE), "IAppController::AppContinueRun");
        check(m_AppController->setCurrentApplication(comrt::Bstr(m_chainList.first().toStdString()).get()),
              "IAppController::setCurrentApplication");
        cmdRefresh_Click();
        // Has to follow the refresh, whose UpdateControls sets the options from the application's
        // stored values. If those were Used, the change to New made here runs the handlers and is
        // saved.
        select(m_optPickupMaterial, true);
        select(m_optBondMaterial, true);
    }
    m_cmdNewChain->hide();
}

// Handles the carriers of the current application, so the caller must have switched to it first.
// It is stricter than copyWaferMaps: a state without a carrier, or with one that isn't a wafer,
// raises an error instead of being passed over.
void ctlRunApp::CreateWaferMap()
{
    comrt::ComPtr<IApplication> app = currentApplication(m_AppController.get());
    if (!app) return;
    // Read before the stretcher is driven, so an error while reading the sites leaves the
    // stretcher untouched.
    const auto states = carrierStates(app.get());
    m_Stretcher = effector(LLD_O_EFF_WAFER_STRETCHER);
    required(m_Stretcher, "LLD_O_EFF_WAFER_STRETCHER");
    check(m_Stretcher->put_Val(1), "IEff::Val");
    for (const auto& state : states) {
        comrt::ComPtr<IDieCarrier> carrier;
        check(state->get_DieCarrier(carrier.put()), "IComCarrierState::DieCarrier");
        required(carrier, "IComCarrierState::DieCarrier");
        auto wafer = comrt::queryInterface<IWafer>(carrier.get());
        required(wafer, "IWafer");
        // copyMap is called with CurrentWaferMap switched on, and it is switched off before the
        // host makes its file and the carrier is loaded. Keep these calls in this order.
        check(wafer->put_CurrentWaferMap(VARIANT_TRUE), "IWafer::CurrentWaferMap");
        check(wafer->copyMap(), "IWafer::copyMap");
        check(wafer->put_CurrentWaferMap(VARIANT_FALSE), "IWafer::CurrentWaferMap");
        m_host->CreateNewFile(carrier.get());
        check(app->LoadCarrier(state.get()), "IApplication::LoadCarrier");
    }
}

void ctlRunApp::copyWaferMaps(IApplication* app, bool)
{
    for (const auto& state : carrierStates(app)) {
        comrt::ComPtr<IDieCarrier> carrier;
        check(state->get_DieCarrier(carrier.put()), "IComCarrierState::DieCarrier");
        if (!carrier) continue;
        DIE_CARRIERS_TYPE type{};
        check(carrier->get_Type(&type), "IDieCarrier::Type");
        // A state without a carrier, or with another carrier type, is passed over, so an
        // application with mixed carriers can be given. After this test the IWafer interface is
        // taken for granted and its absence is an error.
        if (type != DIE_CARRIER_WAFER) continue;
        auto wafer = comrt::queryInterface<IWafer>(carrier.get());
        required(wafer, "IWafer");
        check(wafer->put_CurrentWaferMap(VARIANT_TRUE), "IWafer::CurrentWaferMap");
        comrt::ComPtr<ISetEnumeration> map;
        check(wafer->get_map(map.put()), "IWafer::map");
        int32_t n = 0;
        if (map) check(map->get_Count(&n), "ISetEnumeration::Count");
        // A missing map counts as empty because n stays 0. The return ends the whole method, not
        // just this carrier: carriers before it have been copied and got their files, those after
        // it are not reached.
        if (n == 0) {
            dialogs().message(QStringLiteral("The Wafer Map not taugh"), MsgButtons::OkOnly);
            return;
        }
        check(wafer->copyMap(), "IWafer::copyMap");
        check(wafer->put_CurrentWaferMap(VARIANT_FALSE), "IWafer::CurrentWaferMap");
        m_host->CreateNewFile(carrier.get());
    }
}

}  // namespace telvaro
