/*
 * Runs the panel on which a user picks a vision function and one of its eyepoints, then teaches,
 * finds, updates or tests that eyepoint through the IVision COM object. Init binds that object and
 * a site, lists the functions and selects a default; choosing a function fills the eyepoint list,
 * and choosing an eyepoint loads its parameters into the grid supplied by initParamFlexGrid. The
 * accepted choice lives in m_funcIndex, m_epIndex and m_curEP, where m_funcIndex counts both list
 * rows and m_funcEntries. Handlers change buttons through setButton, so that a wizard lock can
 * hold the change back. The end of teaching arrives as a COM event through VisionSink.
 */
#include "programming/vision_panel.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_model.h"
#include "grids/fg_listener_steps.h"
#include "grids/param_grid_fill.h"
#include "programming/page_hooks.h"
#include "shell/dialog_service.h"
#include "config/param_grid_binding.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/program.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"
#include "widgets/cw_button.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/object.h"
#include "comrt/variant.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

namespace telvaro {

namespace {

// Index in IParams of the parameter whose value "Yes" marks an eyepoint as taught.
// EPTeachingFinished writes the same parameter to grid row 5, so the two numbers have to change
// together.
constexpr int kTaughtParam = 4;

int px(double twips) { return twipsToPixelsX(twips); }
int py(double twips) { return twipsToPixelsY(twips); }

QString textOf(const comrt::Bstr& b) { return QString::fromStdString(b.utf8()); }

// Collections hand their items out as VARIANTs. Both object types may be read through punkVal,
// because IDispatch derives from IUnknown and the pointers share the union's storage. An empty
// variant, a null pointer or an object without interface T ends in error 13, so callers get a
// usable pointer or an exception.
template <class T>
comrt::ComPtr<T> itemOf(const comrt::Variant& item, const char* call)
{
    const VARIANT* v = item.get();
    comrt::ComPtr<T> out;
    if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal) out = comrt::queryInterface<T>(v->punkVal);
    if (!out) throw RuntimeError(13, QStringLiteral("Type mismatch"), QString::fromUtf8(call));
    return out;
}

// Turns a missing parameter list into an "object not set" error, so callers can use the result
// unchecked. The eyepoint itself is dereferenced without a test and must not be null.
comrt::ComPtr<IParams> paramsOf(IEP* ep)
{
    comrt::ComPtr<IParams> params;
    check(ep->get_Params(params.put()), "IEP.Params");
    if (!params) throw objectNotSet("IEP.Params");
    return params;
}

QString paramValueAt(IParams* params, int32_t index)
{
    comrt::Variant item;
    check(params->Item(index, item.put()), "IParams.Item");
    // The temporary pointer from itemOf lives until the end of this statement, which keeps the raw
    // pointer valid while parameterValue runs.
    return QString::fromStdString(grids::parameterValue(itemOf<IParameter>(item, "IParams.Item").get()));
}

// The vision object's events, handed to the panel on the GUI thread.
class VisionSink final : public _IVisionEventsSink {
public:
    explicit VisionSink(ctlVision* panel) : m_panel(panel) {}
    HRESULT EPTeachingFinished() override
    {
        if (ctlVision* p = m_panel.data())
            guardSlot(p, "ctlVision.m_visObj_EPTeachingFinished", [p] { p->EPTeachingFinished(); });
        return S_OK;
    }
    HRESULT EPTeachingCancelled() override
    {
        if (ctlVision* p = m_panel.data())
            guardSlot(p, "ctlVision.m_visObj_EPTeachingCancelled", [p] { p->EPTeachingCancelled(); });
        return S_OK;
    }

private:
    // Becomes null when the panel is destroyed. The sink is reference-counted and can outlive the
    // panel; an event that comes later is answered with S_OK and dropped.
    QPointer<ctlVision> m_panel;
};

// Keys never reach the function and eye-point lists: a choice is made with the mouse.
class NoKeys final : public QObject {
public:
    using QObject::QObject;
    // Returning true ends the event's delivery, so arrow keys and typed letters cannot move the
    // selection of a list. Other events return false and are handled as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
               event->type() == QEvent::ShortcutOverride;
    }
};

}  // namespace

// Creates the controls at their designed places in twips, connects them and then lets
// ArrangeControls measure and move them, which needs the finished widgets. The object names
// matter: ArrangeControls finds the two labels by theirs, and button() looks push buttons up the
// same way.
ctlVision::ctlVision(QWidget* parent) : QWidget(parent)
{
    const auto button = [](QWidget* owner, const char* name, const char* caption, double l, double t, double w,
                           double h, const char* tip) {
        auto* b = new QPushButton(QString::fromUtf8(caption), owner);
        b->setObjectName(QString::fromUtf8(name));
        b->setGeometry(px(l), py(t), px(w), py(h));
        if (tip) b->setToolTip(QString::fromUtf8(tip));
        return b;
    };
    const auto label = [](QWidget* owner, const char* name, const char* caption, double l, double t) {
        auto* lbl = new QLabel(QString::fromUtf8(caption), owner);
        lbl->setObjectName(QString::fromUtf8(name));
        lbl->move(px(l), py(t));
        lbl->adjustSize();
    };
    // One filter object serves both lists; the panel owns it as its parent.
    auto* noKeys = new NoKeys(this);
    const auto list = [noKeys](QWidget* owner, const char* name, double l, double t, const char* tip) {
        auto* c = new QComboBox(owner);
        c->setObjectName(QString::fromUtf8(name));
        c->setGeometry(px(l), py(t), px(1575), py(315));
        c->setToolTip(QString::fromUtf8(tip));
        c->installEventFilter(noKeys);
        // Leaves the lists out of the Tab order, in keeping with the key filter.
        c->setFocusPolicy(Qt::ClickFocus);
        return c;
    };
    m_frmTeachEyepoints = new QGroupBox(QStringLiteral("Eyepoint Maintenance"), this);
    m_frmTeachEyepoints->setObjectName(QStringLiteral("frmTeachEyepoints"));
    QWidget* f = m_frmTeachEyepoints;
    label(f, "Label5", "Function:", 120, 600);
    m_VisionFuncSel = list(f, "VisionFuncSel", 840, 600, "Set of the Vision functions");
    label(f, "Label1", "Eyepoint:", 120, 1080);
    m_cmbEyepoint = list(f, "cmbEyepoint", 840, 1080, "Set of the eyepoints");
    m_cmdTeachEyePoint = button(f, "cmdTeachEyePoint", "Teach eyepoint", 2520, 240, 1335, 375, "Teach selected eyepoint");
    m_cmdUpdate = button(f, "cmdUpdate", "Update", 2520, 720, 1335, 375, "Update selected eyepoint");
    m_cmdFind = button(f, "cmdFind", "Find", 2520, 1200, 1335, 375, "Find eyepoint");
    m_cmdTest = button(f, "cmdTest", "Test Align", 2520, 1680, 1335, 375, nullptr);
    m_cmdPickup = button(f, "cmdPickup", "Pickup Die", 120, 1680, 1095, 375, nullptr);
    m_cmdReturn = button(f, "cmdReturn", "Return Die", 1320, 1680, 1095, 375, nullptr);
    m_frmOK = new QGroupBox(this);
    m_frmOK->setObjectName(QStringLiteral("frmOK"));
    m_cmdOK = button(m_frmOK, "cmdOK", "Save", 120, 240, 1215, 375, "Save changes and return");
    m_cmdCancel = button(m_frmOK, "cmdCancel", "Undo", 120, 720, 1215, 375, "Return without changes");
    m_cmdMask = new CwButton(this);
    m_cmdMask->setObjectName(QStringLiteral("cmdMask"));
    m_cmdMask->setGeometry(px(4320), py(240), px(1215), py(375));
    m_cmdMask->setMode(CwButtonState::Operable);
    // Keeps long function names from widening the list's size hint; ArrangeControls sets the width
    // itself.
    m_VisionFuncSel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    // The connection stores the pointer in call, not a copy of the text, so it has to be a string
    // literal. An exception from a handler that does not trap its own errors leaves it inside
    // guardSlot.
    const auto onClick = [this](QPushButton* b, const char* call, void (ctlVision::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, call, handler] { guardSlot(this, call, [&] { (this->*handler)(); }); });
    };
    onClick(m_cmdTeachEyePoint, "ctlVision.cmdTeachEyePoint_Click", &ctlVision::teachClicked);
    onClick(m_cmdFind, "ctlVision.cmdFind_Click", &ctlVision::findClicked);
    onClick(m_cmdUpdate, "ctlVision.cmdUpdate_Click", &ctlVision::updateClicked);
    onClick(m_cmdTest, "ctlVision.cmdTest_Click", &ctlVision::testClicked);
    onClick(m_cmdPickup, "ctlVision.cmdPickup_Click", &ctlVision::pickupClicked);
    onClick(m_cmdReturn, "ctlVision.cmdReturn_Click", &ctlVision::returnClicked);
    onClick(m_cmdOK, "ctlVision.cmdOK_Click", &ctlVision::saveClicked);
    onClick(m_cmdCancel, "ctlVision.cmdCancel_Click", &ctlVision::RefreshParameters);
    // The activated signal comes from a user's choice and not from setCurrentIndex. Code that
    // selects a function itself therefore has to call functionSelected afterwards, as
    // FillFunctionList does. The signal also comes when the current row is chosen again.
    connect(m_VisionFuncSel, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { guardSlot(this, "ctlVision.VisionFuncSel_Click", [&] { chooseFunction(index); }); });
    connect(m_cmbEyepoint, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { guardSlot(this, "ctlVision.cmbEyepoint_Click", [&] { chooseEyepoint(index); }); });
    connect(m_cmdMask, &CwButton::valueChanged, this, [this](bool on) {
        guardSlot(this, "ctlVision.cmdMask_ValueChanged", [&] {
            if (on)
                emit StartDrawMask();
            else
                emit EndDrawMask();
        });
    });

    // Initialisation of the control.
    ArrangeControls();
    m_VisionFuncSel->clear();
    SetButtonsEnable(false);
    setControlEnabled(m_cmdTeachEyePoint, false);
    SetDrawMaskEnabled(false);
    for (QPushButton* b : {m_cmdFind, m_cmdTest, m_cmdUpdate, m_cmdPickup, m_cmdReturn})
        setControlEnabled(b, false);
    // While one of these flags is false, the matching choose and selected methods return at once,
    // which lets code put back a list row without having it handled as a new choice.
    m_bFuncClickEnabled = m_bEPClickEnabled = true;
    m_bObjectAligned = false;
}

ctlVision::~ctlVision() = default;

QPushButton* ctlVision::button(const char* name) const { return findChild<QPushButton*>(QString::fromUtf8(name)); }

grids::FlexGridModel* ctlVision::ParamGrid() const
{
    // Null until initParamFlexGrid has supplied a grid; callers test for that.
    return m_paramFlexGrid ? &m_paramFlexGrid->FlexGrid() : nullptr;
}

void ctlVision::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void ctlVision::ArrangeControls()
{
    // The designed places in twips, widened where the program's font needs more room: the
    // lists start after their labels, the button column after the lists, the Save/Undo
    // frame and the mask toggle after the button column.
    const int m = px(120), gap = px(105);
    // Gives the larger of the designed width and the caption's width plus 16 pixels. A widget that
    // is not a QPushButton is cast to QLabel unchecked, so pass only these two kinds.
    const auto fits = [](QWidget* w, int designed) {
        const QString text = qobject_cast<QPushButton*>(w) ? static_cast<QPushButton*>(w)->text()
                                                            : static_cast<QLabel*>(w)->text();
        return std::max(designed, w->fontMetrics().horizontalAdvance(text) + 16);
    };
    auto* label5 = m_frmTeachEyepoints->findChild<QLabel*>(QStringLiteral("Label5"));
    auto* label1 = m_frmTeachEyepoints->findChild<QLabel*>(QStringLiteral("Label1"));
    const int labelWidth = std::max(label5->sizeHint().width(), label1->sizeHint().width());
    // The first row starts below the group box title, even if the style reports a contents
    // rectangle that does not leave room for the title's font.
    const int top = std::max(m_frmTeachEyepoints->contentsRect().top(), m_frmTeachEyepoints->fontMetrics().height()) + py(90);
    const int rowH = py(375), listH = std::max(py(315), m_VisionFuncSel->sizeHint().height());
    const int listX = std::max(px(840), m + labelWidth + px(60));
    const int pickW = fits(m_cmdPickup, px(1095)), returnW = fits(m_cmdReturn, px(1095));
    // The third candidate makes room for the Pickup and Return buttons, which share the width from
    // the left margin to the right edge of the lists. With the designed sizes in twips it is 120 +
    // 1095 + 105 + 1095 - 840 = 1575, just the designed list width; a wider caption widens the
    // lists too.
    const int listW = std::max({px(1575), m_VisionFuncSel->fontMetrics().horizontalAdvance(QStringLiteral("1st Cam Align 2p")) + 36,
                                m + pickW + gap + returnW - listX});
    const int buttonX = listX + listW + gap;
    int buttonW = px(1335);
    // Each pass feeds the width found so far back in as the minimum, so the four buttons end up
    // with the width of the widest.
    for (QPushButton* b : {m_cmdTeachEyePoint, m_cmdUpdate, m_cmdFind, m_cmdTest})
        buttonW = fits(b, buttonW);
    // Four rows share this step: the button column fills rows 0 to 3, the lists stand in rows 1
    // and 2, and Pickup and Return stand in row 3 beside Test Align.
    const int rowStep = std::max(py(480), rowH + py(60));
    for (int i = 0; QPushButton* b : {m_cmdTeachEyePoint, m_cmdUpdate, m_cmdFind, m_cmdTest})
        b->setGeometry(buttonX, top + rowStep * i++, buttonW, rowH);
    const int listY0 = top + rowStep;
    label5->move(m, listY0 + (listH - label5->sizeHint().height()) / 2);
    m_VisionFuncSel->setGeometry(listX, listY0, listW, listH);
    label1->move(m, listY0 + rowStep + (listH - label1->sizeHint().height()) / 2);
    m_cmbEyepoint->setGeometry(listX, listY0 + rowStep, listW, listH);
    m_cmdPickup->setGeometry(m, top + rowStep * 3, pickW, rowH);
    // Placed from the right, so that its edge lines up with the lists. In designed twips the left
    // edge is 840 + 1575 - 1095 = 1320.
    m_cmdReturn->setGeometry(listX + listW - returnW, top + rowStep * 3, returnW, rowH);
    const int frameW = buttonX + buttonW + m;
    const int frameH = top + rowStep * 3 + rowH + m;
    m_frmTeachEyepoints->setGeometry(m, 0, frameW, frameH);

    const int okW = std::max(fits(m_cmdOK, px(1215)), fits(m_cmdCancel, px(1215)));
    const int okTop = m_frmOK->fontMetrics().height() / 2 + py(120);
    m_cmdOK->setGeometry(m, okTop, okW, rowH);
    m_cmdCancel->setGeometry(m, okTop + rowStep, okW, rowH);
    const int okFrameW = okW + 2 * m, okFrameH = okTop + rowStep + rowH + m;
    const int okX = m + frameW + gap;
    // The frame's bottom edge lines up with that of the eyepoint group, while the mask toggle
    // takes the space above it.
    m_frmOK->setGeometry(okX, frameH - okFrameH, okFrameW, okFrameH);
    m_cmdMask->setGeometry(okX + m, top, okW, rowH);
    const QSize size(okX + okFrameW + m, std::max(frameH, py(2340)));
    // resize leads to resizeEvent and so back into this method. The layout does not depend on the
    // panel's current size, so the second pass computes the same size and this test ends the
    // recursion.
    if (this->size() != size) {
        setMinimumSize(size);
        resize(size);
    }
}

// --- binding

void ctlVision::initParamFlexGrid(grids::ctlFlexGrid* grid, grids::CFlexGridCommander* commander,
                                  CVisionFGListener* listener)
{
    // Any of the three may be null, since their users test them first. Without a grid, however,
    // teachClicked refuses to teach, because it reads the algorithm from the grid.
    m_paramFlexGrid = grid;
    m_commander = commander;
    m_Listener = listener;
}

void ctlVision::enableParamGrid()
{
    if (m_paramFlexGrid) m_paramFlexGrid->Enabled(true);
}

// Rebinds the panel to another object. A null vision object is allowed: it leaves both the event
// subscription and the function list empty.
void ctlVision::Init(IVision* vision, ISite* site, ObjectType siteType, CameraType camType, bool isWafer,
                     const QString& siteName)
{
    trapErrors("ctlVision.Init", [&] {
        // The subscription to the previous object is dropped before that object is released and
        // replaced.
        m_visEvents.reset();
        m_visSink = {};
        m_visObj = comrt::ComPtr<IVision>(vision);
        if (m_visObj) {
            comrt::ComPtr<VisionSink> sink = comrt::make<VisionSink>(this);
            m_visSink = comrt::ComPtr<IUnknown>(sink->identity());
            m_visEvents = comrtqt::EventSubscription(m_visObj.get(), _IVisionEvents::iid, m_visSink.get());
        }
        m_curEP = {};
        raiseEPSelected(false);
        // Entries and list rows are cleared together because one index serves both.
        m_funcEntries.clear();
        m_VisionFuncSel->clear();
        if (m_commander) m_commander->ClearAll();
        // The object is bound before the functions are listed, so that the default
        // function's camera and TeachingULC act on this object, not the one bound before.
        m_epIndex = -1;
        m_site = comrt::ComPtr<ISite>(site);
        m_siteType = siteType;
        m_cameraType = camType;
        // An empty text counts as no bond-site function. If the new default function is one,
        // functionSelected sees a change and emits MustReteachCenter.
        m_curFuncText.clear();
        FillFunctionList();
        m_cmdPickup->setVisible(!isWafer);
        m_cmdReturn->setVisible(!isWafer);
        CheckFindEnabled();
        m_siteName = siteName;
    });
}

void ctlVision::AddFunctionEntry(IVisionDataEntry* entry, IVFuncConfig* config)
{
    // Goes with one addItem on the function list. Row i of the list must belong to element i here,
    // as the selection methods use the row as an index.
    m_funcEntries.emplace_back(comrt::ComPtr<IVisionDataEntry>(entry), comrt::ComPtr<IVFuncConfig>(config));
}

// Flattens the vision object's entries into one row per configuration, with the entry name and the
// configuration name joined by a space. An entry with two configurations gives two rows that share
// the entry but not the configuration.
void ctlVision::FillFunctionList()
{
    trapErrors("ctlVision.FillFunctionList", [&] {
        m_bFuncClickEnabled = m_bEPClickEnabled = true;
        m_funcIndex = -1;
        if (!m_visObj) return;
        comrt::ComPtr<IVisDataEntries> entries;
        check(m_visObj->get_DataEntries(entries.put()), "IVision.DataEntries");
        if (!entries) return;
        bool ulc = false;
        if (g_Equipment) {
            VARIANT_BOOL v = VARIANT_FALSE;
            check(g_Equipment->get_ULCexists(&v), "IEquipment.ULCexists");
            ulc = v != VARIANT_FALSE;
        }
        int32_t count = 0;
        check(entries->Count(&count), "IVisDataEntries.Count");
        m_bFuncClickEnabled = false;
        for (int32_t e = 0; e < count; ++e) {
            comrt::Variant item;
            check(entries->Item(e, item.put()), "IVisDataEntries.Item");
            const auto entry = itemOf<IVisionDataEntry>(item, "IVisDataEntries.Item");
            comrt::Bstr name;
            check(entry->get_Name(name.put()), "IVisionDataEntry.Name");
            // Functions of this name are left out when the equipment reports no ULC, and also when
            // g_Equipment is not set.
            if (textOf(name) == QLatin1String("3rd Cam Align") && !ulc) continue;
            comrt::ComPtr<IVFuncConfigurations> configs;
            check(entry->get_configurations(configs.put()), "IVisionDataEntry.configurations");
            int32_t active = -1, n = 0;
            check(entry->get_activeConfigIdx(&active), "IVisionDataEntry.activeConfigIdx");
            if (configs) check(configs->Count(&n), "IVFuncConfigurations.Count");
            for (int32_t i = 0; i < n; ++i) {
                comrt::Variant c;
                check(configs->Item(i, c.put()), "IVFuncConfigurations.Item");
                const auto config = itemOf<IVFuncConfig>(c, "IVFuncConfigurations.Item");
                AddFunctionEntry(entry.get(), config.get());
                comrt::Bstr configName;
                check(config->get_Name(configName.put()), "IVFuncConfig.Name");
                m_VisionFuncSel->addItem(textOf(name) + QLatin1Char(' ') + textOf(configName));
                // The first listed entry with an active configuration supplies the default row;
                // later ones do not replace it. If the first entry has two configurations and
                // activeConfigIdx is 1, the default is row 1.
                if (i == active && m_funcIndex == -1) m_funcIndex = m_VisionFuncSel->count() - 1;
            }
        }
        const int chosen = m_funcIndex;
        m_funcIndex = -1;  // the selection below takes the default as a new function
        m_bFuncClickEnabled = true;
        SetComboDropWidth(m_VisionFuncSel);
        // With no active configuration the row is -1; SelectFunctionConfiguration then refuses it
        // and nothing is selected. setCurrentIndex does not emit activated, hence the direct call
        // that follows.
        m_VisionFuncSel->setCurrentIndex(chosen);
        functionSelected();
        m_bFuncClickEnabled = true;
    });
}

// Looks for the server's pre-bond or post-bond function name inside the text, because a list row
// carries the configuration name as well.
bool ctlVision::IsBondSiteFunction(const QString& text) const
{
    if (text.isEmpty() || !m_visObj) return false;
    return text.contains(visionText(&IVision::get_PRE_BOND_ALIGN_FUNCTION, "IVision.PRE_BOND_ALIGN_FUNCTION")) ||
           text.contains(visionText(&IVision::get_POST_BOND_ALIGN_FUNCTION, "IVision.POST_BOND_ALIGN_FUNCTION"));
}

// Reads one of the function names that the server defines, chosen by the getter passed in.
// m_visObj must be bound; call names the property in an error.
QString ctlVision::visionText(HRESULT (IVision::*get)(BSTR*), const char* call) const
{
    comrt::Bstr text;
    check((m_visObj.get()->*get)(text.put()), call);
    return textOf(text);
}

// Makes the configuration of the given row active on the server, saves the entry at once and
// refills the eyepoint list. The result is false for a row outside m_funcEntries, after the answer
// No or after an error, and functionSelected then puts the previous row back.
bool ctlVision::SelectFunctionConfiguration(int index)
{
    bool ok = false;
    trapErrors("ctlVision.SelectFunctionConfiguration", [&] {
        if (index < 0 || size_t(index) >= m_funcEntries.size()) return;
        const auto& [entry, chosen] = m_funcEntries[size_t(index)];
        comrt::ComPtr<IVFuncConfig> active;
        check(entry->get_activeConfiguration(active.put()), "IVisionDataEntry.activeConfiguration");
        comrt::Bstr chosenName, activeName;
        int32_t chosenCount = 0, activeCount = 0;
        check(chosen->get_Name(chosenName.put()), "IVFuncConfig.Name");
        check(chosen->get_EPCount(&chosenCount), "IVFuncConfig.EPCount");
        if (active) {
            check(active->get_Name(activeName.put()), "IVFuncConfig.Name");
            check(active->get_EPCount(&activeCount), "IVFuncConfig.EPCount");
        }
        // The question comes only if a different configuration has fewer eyepoints. Going from 5
        // points to 3 warns about 5 - 3 = 2 lost points; going from 3 to 5 switches without
        // asking.
        if (active && textOf(chosenName) != textOf(activeName) && chosenCount < activeCount) {
            const MsgAnswer answer = dialogs().message(
                QStringLiteral("Attention!!! Data from %1 points will be lost!!!").arg(activeCount - chosenCount),
                MsgButtons::YesNo, QStringLiteral("Attention!!!"), MsgIcon::None, this);
            if (answer == MsgAnswer::No) return;
        }
        // The configuration has to be switched before the loop below, because the eyepoints are
        // read from the entry and not from the chosen configuration.
        check(entry->setActiveConfiguration(chosenName.get()), "IVisionDataEntry.setActiveConfiguration");
        check(entry->Save(), "IVisionDataEntry.Save");
        m_cmbEyepoint->clear();
        for (int32_t i = 0; i < chosenCount; ++i) {
            comrt::ComPtr<IEP> ep;
            check(entry->get_EyePoint(i, ep.put()), "IVisionDataEntry.EyePoint");
            comrt::Bstr name;
            // A missing eyepoint still gets a row with an empty name. This keeps row i equal to
            // eyepoint i, which eyepointSelected relies on.
            if (ep) check(ep->get_Name(name.put()), "IEP.Name");
            m_cmbEyepoint->addItem(textOf(name));
        }
        SetComboDropWidth(m_cmbEyepoint);
        // A combo box selects the first item added to it. Clearing that selection means an
        // eyepoint has to be chosen before it can be taught or found.
        m_cmbEyepoint->setCurrentIndex(-1);
        ok = true;
    });
    return ok;
}

void ctlVision::chooseFunction(int index)
{
    if (!m_bFuncClickEnabled) return;
    m_VisionFuncSel->setCurrentIndex(index);
    functionSelected();
}

// Applies the row now current in the function list: switches the configuration, or puts the old
// row back if that was refused, then sets the camera to suit the function. FillFunctionList calls
// it for the default, chooseFunction for a user's choice.
void ctlVision::functionSelected()
{
    trapErrors("ctlVision.VisionFuncSel_Click", [&] {
        if (!m_bFuncClickEnabled) return;
        const int index = m_VisionFuncSel->currentIndex();
        const bool ok = SelectFunctionConfiguration(index);
        // Only a real change of function drops the eyepoint index and empties the grid.
        if (ok && index != m_funcIndex) {
            m_funcIndex = index;
            m_epIndex = -1;
            if (m_commander) m_commander->ClearAll();
            setButton(m_cmdTeachEyePoint, false);
            CheckFindEnabled();
        }
        // Puts the function and eyepoint rows back to the last accepted ones, with the flags off
        // so that this is not taken for a choice.
        if (!ok) {
            m_bFuncClickEnabled = false;
            m_VisionFuncSel->setCurrentIndex(m_funcIndex);
            m_bFuncClickEnabled = true;
            if (m_epIndex != -1) {
                m_bEPClickEnabled = false;
                m_cmbEyepoint->setCurrentIndex(m_epIndex);
                m_bEPClickEnabled = true;
            }
        }
        const QString t = m_VisionFuncSel->currentText();
        if (t != m_curFuncText) {
            // The signal goes out only when the choice crosses between bond-site and other
            // functions. Going from the pre-bond to the post-bond function emits nothing, nor does
            // a refused choice, since its text has been put back.
            if (IsBondSiteFunction(m_curFuncText) != IsBondSiteFunction(t)) emit MustReteachCenter();
            m_curFuncText = t;
        }
        const QString ulcFunction =
            m_visObj ? visionText(&IVision::get_ULC_ALIGN_FUNCTION, "IVision.ULC_ALIGN_FUNCTION") : QString();
        // The test for an empty name is needed because QString::contains is true for an empty
        // string, which would make any function a ULC function.
        if (!ulcFunction.isEmpty() && m_curFuncText.contains(ulcFunction)) {
            ShowPickupReturnState();
            m_cameraType = CAMERA_ULC;
            if (m_site) check(m_site->put_TeachingULC(VARIANT_TRUE), "ISite.TeachingULC");
        } else {
            setButton(m_cmdPickup, false);
            setButton(m_cmdReturn, false);
            m_cameraType = CAMERA_DLC;
            if (m_site) check(m_site->put_TeachingULC(VARIANT_FALSE), "ISite.TeachingULC");
        }
        // Parameters shown so far do not belong to an eyepoint of this choice, so CheckFindEnabled
        // must not count them until an eyepoint is selected.
        m_bParamsLoaded = false;
    });
}

void ctlVision::chooseEyepoint(int index)
{
    if (!m_bEPClickEnabled) return;
    m_cmbEyepoint->setCurrentIndex(index);
    eyepointSelected();
}

void ctlVision::showParameters(IParams* params)
{
    if (m_Listener) m_Listener->SetParamList(params);
    // Set even without a commander, so that Find and Update do not depend on a grid being there.
    m_bParamsLoaded = true;
    if (m_commander) {
        grids::FillParamGridPlain(params, *m_commander, QString());
        if (m_Listener && m_commander->GetFlexGrid()) m_Listener->OnLoadFlexGrid(*m_commander->GetFlexGrid());
    }
    // The rows just filled are locked anew ("AutoIllum"), also after Undo.
    if (m_Listener) m_Listener->SetParamList(params);
}

// Makes the eyepoint in the current row the working one: shows its parameters, sets the buttons
// and, if it is taught, has the server restore its environment. It reads the entry through
// m_funcIndex, the accepted function.
void ctlVision::eyepointSelected()
{
    trapErrors("ctlVision.cmbEyepoint_Click", [&] {
        if (!m_bEPClickEnabled) return;
        if (m_funcIndex < 0 || size_t(m_funcIndex) >= m_funcEntries.size()) return;
        const int index = m_cmbEyepoint->currentIndex();
        comrt::ComPtr<IEP> ep;
        check(m_funcEntries[size_t(m_funcIndex)].first->get_EyePoint(index, ep.put()), "IVisionDataEntry.EyePoint");
        if (!ep) throw objectNotSet("IVisionDataEntry.EyePoint");
        m_curEP = ep;
        const comrt::ComPtr<IParams> params = paramsOf(ep.get());
        showParameters(params.get());
        // Teaching needs an aligned object. If alignment comes after the eyepoint is chosen,
        // setObjectAligned enables the button instead.
        if (m_cmbEyepoint->currentIndex() >= 0 && m_bObjectAligned) setButton(m_cmdTeachEyePoint, true);
        // True only for a taught eyepoint, so an untaught one restores nothing. DoEvents comes
        // first to let waiting events, such as the repaint of the model picture, run before the
        // server call.
        if (CheckFindEnabled()) {
            DoEvents();
            check(m_visObj->RestoreEnvironment(m_curEP.get(), m_cameraType), "IVision.RestoreEnvironment");
        }
        m_epIndex = index;
        raiseEPSelected(taught(m_curEP.get()));
        if (m_Listener) m_Listener->SetParamList(params.get());
    });
}

// An eyepoint that is missing counts as not taught. The comparison is exact: a value other than
// "Yes" means untaught.
bool ctlVision::taught(IEP* ep) const
{
    if (!ep) return false;
    return paramValueAt(paramsOf(ep).get(), kTaughtParam) == QLatin1String("Yes");
}

// The flag says whether the selected eyepoint is taught, not whether one is selected. Init sends
// false when there is no eyepoint, and eyepointSelected sends false for an untaught one.
void ctlVision::raiseEPSelected(bool selected)
{
    bool value = selected;
    emit EPSelected(value);
}

// Handles Undo: has the parameter list refresh itself and shows it again. Without a current
// eyepoint it does nothing. It reports a RuntimeError itself instead of passing it on.
void ctlVision::RefreshParameters()
{
    try {
        if (!m_curEP) return;
        const comrt::ComPtr<IParams> params = paramsOf(m_curEP.get());
        check(params->Refresh(), "IParams.Refresh");
        showParameters(params.get());
        if (m_cmbEyepoint->currentIndex() >= 0 && m_bObjectAligned) setButton(m_cmdTeachEyePoint, true);
        CheckFindEnabled();
        // After the refresh there is nothing left to save or undo.
        SetButtonsEnable(false);
        m_epIndex = m_cmbEyepoint->currentIndex();
    } catch (const RuntimeError& e) {
        dialogs().message(QStringLiteral("Error %1 (%2) in procedure RefreshParameters of User Control ctlVision")
                              .arg(e.number)
                              .arg(e.description),
                          MsgButtons::OkOnly, {}, MsgIcon::None, this);
    }
}

// The tab widget and the picture label belong to the surrounding window and are found there by
// object name. If either is absent, the part that needs it is skipped.
void ctlVision::showModelPicture(const QString& file)
{
    QWidget* top = window();
    auto* tabs = top ? top->findChild<QTabWidget*>(QStringLiteral("ssTabLog")) : nullptr;
    auto* image = top ? top->findChild<QLabel*>(QStringLiteral("imgMMO")) : nullptr;
    if (tabs) tabs->setCurrentIndex(2);
    if (!image) return;
    const QPixmap picture(file);
    if (picture.isNull()) {
        image->clear();
        return;
    }
    // The width follows from the label's height: a 640 x 480 picture in a label 240 high becomes
    // 640 * 240 / 480 = 320 wide. The lower limit of 1 avoids scaling to a height of zero.
    const int h = std::max(1, image->height());
    const int w = picture.height() > 0 ? picture.width() * h / picture.height() : picture.width();
    image->setPixmap(picture.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Centres the label in the tab widget; at a width of 320 in 500 pixels it starts at (500 -
    // 320) / 2 = 90.
    if (tabs) image->setGeometry((tabs->width() - w) / 2, image->y(), w, h);
}

void ctlVision::clearModelPicture()
{
    QWidget* top = window();
    if (auto* image = top ? top->findChild<QLabel*>(QStringLiteral("imgMMO")) : nullptr) image->clear();
}

// Besides answering, this sets the Find, Test Align and Update buttons and shows or clears the
// model picture, so it is called after a change to the selection, alignment or taught state. True
// means that the selected eyepoint is taught and its parameters are loaded.
bool ctlVision::CheckFindEnabled()
{
    try {
        if (m_VisionFuncSel->currentIndex() >= 0 && m_cmbEyepoint->currentIndex() >= 0 && m_bParamsLoaded && m_curEP) {
            if (taught(m_curEP.get())) {
                comrt::Bstr file;
                check(m_visObj->ConvertMMOtoImage(m_curEP.get(), file.put()), "IVision.ConvertMMOtoImage");
                QString path = textOf(file);
                // If the server returns no path, the picture is taken from the program folder.
                if (path.isEmpty()) path = programFolder() + QStringLiteral("/Model.bmp");
                showModelPicture(path);
                for (QPushButton* b : {m_cmdFind, m_cmdTest, m_cmdUpdate})
                    setButton(b, true);
                return true;
            }
        }
        clearModelPicture();
        for (QPushButton* b : {m_cmdFind, m_cmdTest, m_cmdUpdate})
            setButton(b, false);
        // Test Align asks less than Find and Update: one taught eyepoint anywhere in the function
        // is enough, even with no eyepoint selected. The loop stops at the first one found.
        if (m_funcIndex >= 0 && size_t(m_funcIndex) < m_funcEntries.size() && m_VisionFuncSel->currentIndex() >= 0) {
            const auto& [entry, config] = m_funcEntries[size_t(m_funcIndex)];
            int32_t n = 0;
            check(config->get_EPCount(&n), "IVFuncConfig.EPCount");
            for (int32_t i = 0; i < n; ++i) {
                comrt::ComPtr<IEP> ep;
                check(entry->get_EyePoint(i, ep.put()), "IVisionDataEntry.EyePoint");
                if (taught(ep.get())) {
                    setButton(m_cmdTest, true);
                    break;
                }
            }
        }
        return false;
    } catch (const RuntimeError& e) {
        dialogs().message(QStringLiteral("Error %1 (%2) in procedure CheckFindEnabled of User Control ctlVision")
                              .arg(e.number)
                              .arg(e.description),
                          MsgButtons::OkOnly, {}, MsgIcon::None, this);
        // After an error the answer is false, and buttons not yet reached keep their state.
        return false;
    }
}

// --- buttons

void ctlVision::teachClicked()
{
    trapErrors("ctlVision.cmdTeachEyePoint_Click", [&] {
        if (m_cmbEyepoint->currentIndex() < 0 || m_VisionFuncSel->currentIndex() < 0) return;
        grids::FlexGridModel* grid = ParamGrid();
        // The algorithm is read from row 1 and the subalgorithm from row 2, both in column 2. A
        // missing grid or row gives an empty text, which the check below treats like "None".
        const std::string a = grid && grid->Rows() > 1 ? grid->TextMatrix(1, 2) : std::string();
        const std::string s = grid && grid->Rows() > 2 ? grid->TextMatrix(2, 2) : std::string();
        comrt::Bstr choices;
        check(m_visObj->get_SubAlgorithms(comrt::Bstr(a).get(), choices.put()), "IVision.SubAlgorithms");
        const std::string c = choices.utf8();
        // The server answers "None" or an empty text when the algorithm has no subalgorithms; only
        // otherwise must one be chosen in the grid.
        const bool needsSub = c != "None" && !c.empty();
        if (a == "None" || a.empty() || (needsSub && (s == "None" || s.empty()))) {
            dialogs().message(QStringLiteral("Please define algorithms and subalgorithms"), MsgButtons::OkOnly, {},
                              MsgIcon::Exclamation, this);
            return;
        }
        if (m_bFiducial) SetDrawMaskEnabled(true);
        const QString post = visionText(&IVision::get_POST_BOND_ALIGN_FUNCTION, "IVision.POST_BOND_ALIGN_FUNCTION");
        // The post-bond function is taught on a tray, whatever type of site was bound.
        const ObjectType type = m_curFuncText.contains(post) ? TRAY_TYPE : m_siteType;
        // The function name is sent without its last three characters, as in
        // GetCurrentFunctionName. The outcome comes later through EPTeachingFinished or
        // EPTeachingCancelled.
        check(m_visObj->TeachEyepoint(m_curEP.get(), m_site.get(), type, m_cameraType,
                                      comrt::Bstr(m_curFuncText.chopped(std::min<qsizetype>(3, m_curFuncText.size()))
                                                      .toStdString())
                                          .get()),
              "IVision.TeachEyepoint");
    });
}

// Searches with an angle tolerance of 15.0, except for a die, whose own "Maximum Angle
// Calculation" parameter replaces it. A die without that parameter is an error and does not fall
// back to 15.0. Errors pass to the guardSlot around the click.
void ctlVision::findClicked()
{
    if (m_cmbEyepoint->currentIndex() < 0 || m_VisionFuncSel->currentIndex() < 0) return;
    double tolerance = 15.0;
    if (m_siteType == DIE_TYPE) {
        const comrt::ComPtr<IDie> die = editedDie();
        if (!die) throw objectNotSet("mdlFGDie.GetEditedDie");
        comrt::ComPtr<IParams> general;
        check(die->get_GeneralParList(general.put()), "IDie.GeneralParList");
        const comrt::ComPtr<IParameter> p = grids::findParameter(general.get(), "Maximum Angle Calculation");
        if (!p) throw objectNotSet("Maximum Angle Calculation");
        check(p->get_DoubleVal(&tolerance), "IParameter.DoubleVal");
    }
    check(m_visObj->FindEyepoint(m_curEP.get(), tolerance), "IVision.FindEyepoint");
}

void ctlVision::updateClicked()
{
    trapErrors("ctlVision.cmdUpdate_Click",
               [&] { check(m_visObj->UpdateEyepoint(m_curEP.get(), m_cameraType), "IVision.UpdateEyepoint"); });
}

QString ctlVision::testObjectName() const
{
    // The server finds the object to align by its name: the bound die, cell or carrier by
    // its own, a single cell's site as "cell|alias".
    const auto nameOf = [](auto object, const char* call) {
        comrt::Bstr name;
        if (object) check(object->get_Name(name.put()), call);
        return textOf(name);
    };
    switch (m_siteType) {
    case DIE_TYPE: return nameOf(editedDie(), "IDie.Name");
    case SCELL_TYPE: return nameOf(editedSC(), "ISC.Name");
    case MCELL_TYPE: return nameOf(editedMC(), "IMC.Name");
    case DIE_CARRIER_TYPE: return nameOf(currentCarrier(), "IDieCarrier.Name");
    // A cell named "C1" with the site name "A" gives "C1|A".
    case SITE_TYPE: return nameOf(editedSC(), "ISC.Name") + QLatin1Char('|') + m_siteName;
    default: return m_siteName;
    }
}

void ctlVision::testClicked()
{
    if (m_funcIndex < 0 || size_t(m_funcIndex) >= m_funcEntries.size()) return;
    const QString post = visionText(&IVision::get_POST_BOND_ALIGN_FUNCTION, "IVision.POST_BOND_ALIGN_FUNCTION");
    const ObjectType kind = m_curFuncText.contains(post) ? TRAY_TYPE : m_siteType;
    comrt::Bstr name;
    // TestAlign gets the entry's own name, so no configuration name has to be cut off as in
    // teachClicked.
    check(m_funcEntries[size_t(m_funcIndex)].first->get_Name(name.put()), "IVisionDataEntry.Name");
    if (!g_AppController) throw objectNotSet("g_AppController");
    check(g_AppController->TestAlign(comrt::Bstr(testObjectName().toStdString()).get(), kind, name.get()),
          "IAppController.TestAlign");
}

void ctlVision::pickupClicked()
{
    trapErrors("ctlVision.cmdPickup_Click", [&] {
        const comrt::ComPtr<IDie> die = editedDie();
        // Having no edited die is normal and ends the click quietly, whereas a missing controller
        // is an error.
        if (!die) return;
        if (!g_AppController) throw objectNotSet("g_AppController");
        VARIANT_BOOL started = VARIANT_FALSE;
        check(g_AppController->DieAction(die.get(), DA_PU_ULC, comrt::Bstr(std::string()).get(), &started),
              "IAppController.DieAction");
    });
}

void ctlVision::returnClicked()
{
    trapErrors("ctlVision.cmdReturn_Click", [&] {
        if (!g_AppController) throw objectNotSet("g_AppController");
        check(g_AppController->returnDieFromULC(), "IAppController.returnDieFromULC");
        // Reached only if the server accepted the return, since check throws on failure.
        emit ReturnDie();
    });
}

void ctlVision::saveClicked()
{
    trapErrors("ctlVision.cmdOK_Click", [&] {
        // Directly connected receivers run here, before anything has been saved, so they must not
        // expect the stored data to be current.
        emit VisionCompleted();
        m_bFuncClickEnabled = m_bEPClickEnabled = true;
        // The eyepoint's parameters are saved before the vision object. If either save fails, the
        // exception skips the lines below, and Save and Undo keep their state.
        if (m_curEP) check(paramsOf(m_curEP.get())->Save(), "IParams.Save");
        if (m_visObj) check(m_visObj->Save(), "IVision.Save");
        CheckFindEnabled();
        SetButtonsEnable(false);
    });
}

// Enables exactly one of the two buttons: Return while the bond head holds a die, otherwise
// Pickup. With no g_BHead the die counts as not held.
void ctlVision::ShowPickupReturnState()
{
    bool held = false;
    if (g_BHead) {
        VARIANT_BOOL v = VARIANT_FALSE;
        check(g_BHead->get_isDiePicked(&v), "IBHead.isDiePicked");
        held = v != VARIANT_FALSE;
    }
    for (auto [b, enabled] : {std::pair{m_cmdPickup, !held}, std::pair{m_cmdReturn, held}}) {
        // The tag records the intended state even while a wizard lock keeps the button itself
        // disabled.
        setControlTag(b, enabled ? QStringLiteral("true") : QStringLiteral("false"));
        setButton(b, enabled);
    }
}

// Buttons covered by the wizard lock should be changed through this method. A direct
// setControlEnabled during a lock would enable the button too early and be overwritten by the
// snapshot on release. Widgets outside the snapshot are switched at once.
void ctlVision::setButton(QWidget* b, bool enabled)
{
    // While the wizard lock holds, the state its release restores changes instead.
    if (m_wizardLocks > 0) {
        for (auto& [button, state] : m_wizardSnapshot)
            if (button == b) {
                state = enabled;
                return;
            }
    }
    setControlEnabled(b, enabled);
}

// --- state

void ctlVision::TeachButonStatus()
{
    // Enables Teach together with Save and Undo. If the condition fails, nothing is changed;
    // disabling Teach on lost alignment is up to setObjectAligned.
    if (m_cmbEyepoint->currentIndex() >= 0 && m_bObjectAligned) {
        setButton(m_cmdTeachEyePoint, true);
        SetButtonsEnable(true);
        CheckFindEnabled();
    }
}

void ctlVision::setObjectAligned(bool aligned)
{
    m_bObjectAligned = aligned;
    if (!aligned) setButton(m_cmdTeachEyePoint, false);
    // Teach needs all of these at once: a function, an eyepoint, loaded parameters and an aligned
    // object.
    if (m_VisionFuncSel->currentIndex() >= 0 && m_cmbEyepoint->currentIndex() >= 0 && m_bParamsLoaded && aligned)
        setButton(m_cmdTeachEyePoint, true);
    CheckFindEnabled();
}

// Clears the eyepoint list, the alignment and the loaded state, but keeps the bound object, the
// function list and m_curEP.
void ctlVision::Reset()
{
    m_cmbEyepoint->clear();
    setButton(m_cmdTeachEyePoint, false);
    SetDrawMaskEnabled(false);
    for (QPushButton* b : {m_cmdFind, m_cmdTest, m_cmdUpdate})
        setButton(b, false);
    m_bFuncClickEnabled = m_bEPClickEnabled = true;
    m_bObjectAligned = m_bParamsLoaded = false;
    // Comes last so that it judges the cleared state: it removes the picture, and can turn Test
    // Align back on if the function has a taught eyepoint.
    CheckFindEnabled();
}

void ctlVision::HiddenCancel() { m_cmdCancel->hide(); }

void ctlVision::SaveParameters()
{
    // Saves the eyepoint's parameters alone; unlike saveClicked it leaves the vision object and
    // the buttons as they are, and errors go to the caller.
    if (m_curEP) check(paramsOf(m_curEP.get())->Save(), "IParams.Save");
}

void ctlVision::SetButtonsEnable(bool enable)
{
    setButton(m_cmdOK, enable);
    setButton(m_cmdCancel, enable);
}

void ctlVision::SetDrawMaskEnabled(bool enabled)
{
    // Enabled: the toggle shows its caption alone in its on and off colours; disabled: it
    // reads "Draw Mask" in grey.
    m_cmdMask->setCaption(QStringLiteral("Draw Mask"));
    const QPalette pal = palette();
    m_cmdMask->setOffColour(enabled ? QColor(Qt::black) : pal.color(QPalette::Dark));
    m_cmdMask->setOnColour(pal.color(QPalette::Light));
    setControlEnabled(m_cmdMask, enabled);
}

// Locks can nest. After two calls with false, the first call with true only lowers the count from
// 2 to 1; the second brings it to 0 and restores the buttons.
void ctlVision::SetWizardsButtonsEnabled(bool enabled)
{
    if (!enabled) {
        // Only the outermost lock takes the snapshot. An inner one would record the buttons as
        // already disabled, and they would stay so after the release.
        if (m_wizardLocks++ == 0) {
            m_wizardSnapshot.clear();
            for (QPushButton* b :
                 {m_cmdTeachEyePoint, m_cmdFind, m_cmdUpdate, m_cmdPickup, m_cmdTest, m_cmdReturn, m_cmdOK, m_cmdCancel}) {
                m_wizardSnapshot.emplace_back(b, controlEnabled(b));
                setControlEnabled(b, false);
            }
        }
        return;
    }
    if (m_wizardLocks == 0) return;  // a release without a lock changes nothing
    if (--m_wizardLocks > 0) return;
    // Restores the state from before the lock, including what setButton changed in the snapshot
    // meanwhile.
    for (const auto& [b, state] : m_wizardSnapshot)
        setControlEnabled(b, state);
    m_wizardSnapshot.clear();
    // The last release also switches the mask toggle off and disables it, whatever its state was
    // before; it is not part of the snapshot.
    m_cmdMask->setValue(false);
    SetDrawMaskEnabled(false);
}

QString ctlVision::GetCurrentFunctionName() const
{
    const QString t = m_VisionFuncSel->currentText();
    // Cuts the last three characters, which fits a configuration name of two characters after a
    // space: "1st Cam Align 2p" becomes "1st Cam Align". The minimum keeps the count within the
    // text, as chopped requires.
    return t.chopped(std::min<qsizetype>(3, t.size()));
}

// --- server events

void ctlVision::EPTeachingFinished()
{
    // Teaching changes the eyepoint on the server, so the taught value is read back from there and
    // copied to the grid, the EPSelected signal and the buttons. With no current eyepoint the
    // event is ignored.
    if (!m_curEP) return;
    const QString value = paramValueAt(paramsOf(m_curEP.get()).get(), kTaughtParam);
    // Row 5 exists only if the grid has at least six rows; with a shorter grid or none, the
    // remaining steps still run.
    if (grids::FlexGridModel* grid = ParamGrid(); grid && grid->Rows() > 5)
        grid->setTextMatrix(5, 2, value.toStdString());
    raiseEPSelected(value == QLatin1String("Yes"));
    CheckFindEnabled();
    // The new teaching result is not yet saved, so Save and Undo become available.
    SetButtonsEnable(true);
}

void ctlVision::EPTeachingCancelled()
{
    // Has the server object refresh itself; the panel's selection, grid and buttons are left
    // alone.
    if (m_visObj) check(m_visObj->Refresh(), "IVision.Refresh");
}

}  // namespace telvaro
