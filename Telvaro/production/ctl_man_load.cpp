/*
 * Builds the screen where an operator loads and unloads substrates, die carriers, cassettes and
 * paste by hand, and holds a run back until its material is there. The constructor creates the
 * widgets, but layout waits for Init, which also binds lamps and buttons to the vacuum sensors and
 * effectors. LoadSubstrate, LoadCarriers and LoadAll show prompts, set the loaded flags and start
 * a one-second timer; its CheckAppContinue resumes the application once both flags are set and the
 * equipment is idle. The carrier flags live in the dice frame's logic object, reached through
 * carriers(), while the substrate flag is kept here. A second timer refreshes the paste display
 * while the screen is visible.
 */
#include "production/ctl_man_load.h"

#include "production/dice_frame.h"
#include "production/man_load_trace.h"
#include "production/map_script.h"
#include "production/wafer_map_file.h"
#include "production/production_host.h"
#include "production/production_places.h"
#include "production/production_server.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/work_area.h"

#include "comrt/variant.h"
#include "win/notify.h"
#include "win/paths.h"

#include <QDate>
#include <QEvent>
#include <QLocale>
#include <QTime>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPushButton>
#include <QSlider>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

namespace telvaro {

using namespace production;

namespace {

// setLamp stores GREEN or RED under this property, so a lamp's state can be read without parsing
// its style sheet.
constexpr const char* kLampProperty = "lamp";

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption)
{
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QString::fromLatin1(name));
    return f;
}

// The prompt starts hidden; the Load methods show the two material prompts and pasteRefresh shows
// the paste warning.
QLabel* redPrompt(QWidget* parent, const char* name, const QString& text)
{
    QLabel* l = label(parent, name, text);
    l->setStyleSheet(QStringLiteral("color: #ff0000;"));
    l->setVisible(false);
    return l;
}

// A prompt placed for a smaller face grows to hold its whole text.
void widenToText(QLabel* l)
{
    l->resize(std::max(l->width(), l->sizeHint().width()), l->height());
}

// Returns an empty pointer when there is no equipment object, so callers have to test the result
// before using it.
comrt::ComPtr<IWCH> cassetteHandler()
{
    comrt::ComPtr<IWCH> wch;
    if (g_Equipment) check(g_Equipment->get_WCH(wch.put()), "IEquipment::WCH");
    return wch;
}

bool cassetteHandlerEnabled()
{
    comrt::ComPtr<IWCH> wch = cassetteHandler();
    // The null test comes first, so a missing handler counts as disabled and is never queried.
    return wch && flag(wch.get(), &IWCH::get_WCHEnabled, "IWCH::WCHEnabled");
}

// The pointer is used without a test, so callers check it first. They compare the result exactly
// with 0.0 or 1.0.
double effectorValue(IEff* eff)
{
    double value = 0;
    check(eff->get_Val(&value), "IEff::Val");
    return value;
}

}  // namespace

// build() has to run before a timer starts, because the timer handlers touch the widgets. Only the
// paste timer starts here; the other one waits for a Load method to ask for material.
ctlManLoad::ctlManLoad(ctlProduction* host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("ManLoad"));
    markUserControl(this);
    build();
    m_tmrAppContinue.setInterval(1000);
    connect(&m_tmrAppContinue, &QTimer::timeout, this, [this] {
        // A true result means either that the run has just been continued or that no material is
        // awaited; both end the polling.
        if (CheckAppContinue()) m_tmrAppContinue.stop();
    });
    m_tmrPaste.setInterval(1000);
    connect(&m_tmrPaste, &QTimer::timeout, this, [this] {
        // Stops once the screen's own Visible is False; hiding the control from outside does not.
        if (frameManLoad->isHidden()) m_tmrPaste.stop();
        // Also runs on the tick that stops the timer. Until Init has fetched a dispenser it
        // returns at once.
        pasteRefresh();
    });
    m_tmrPaste.start();
}

ctlManLoad::~ctlManLoad() = default;

// Positions and sizes are in twips, the unit ArrangeControls also passes to place. There are 1440
// to the inch, so at 96 pixels per inch 15 twips make a pixel and the 5475 by 9180 frame is 365 by
// 612 pixels. Most vertical places are provisional, since ArrangeControls stacks the frames again
// after Init.
void ctlManLoad::build()
{
    frameManLoad = new QFrame(this);
    frameManLoad->setObjectName(QStringLiteral("frameManLoad"));
    frameManLoad->setFrameShape(QFrame::NoFrame);
    place(frameManLoad, 0, 0, 5475, 9180);
    // The places are laid out for an 8 point face.
    QFont face = frameManLoad->font();
    // Child widgets inherit this font unless they set their own, as the title does, so the text
    // measurements below depend on it.
    face.setPointSizeF(8);
    frameManLoad->setFont(face);

    lblManLoad = label(frameManLoad, "lblManLoad", QStringLiteral("Manual Load / Unload"));
    QFont title(QStringLiteral("Arial"));
    title.setPointSizeF(9.75);
    title.setBold(true);
    lblManLoad->setFont(title);
    lblManLoad->setAlignment(Qt::AlignCenter);
    lblManLoad->adjustSize();
    moveTo(lblManLoad, 1830, 120);
    lblManLoad->setVisible(false);

    frameSubstrate = frame(frameManLoad, "frameSubstrate", QStringLiteral("Substrate"));
    place(frameSubstrate, 120, 480, 5295, 1215);
    lblLoadSubstrate = redPrompt(frameSubstrate, "lblLoadSubstrate", QStringLiteral("Load substrate"));
    place(lblLoadSubstrate, 120, 240, 4095, 255);
    widenToText(lblLoadSubstrate);
    // The prompt shares the top row with "Align Substrate"; the button is a little wider than
    // its neighbours so that its caption fits.
    cmdAlignSubstrate = button(frameSubstrate, "cmdAlignSubstrate", QStringLiteral("Align Substrate"));
    place(cmdAlignSubstrate, 1560, 240, 1440, 375);
    cmdLoadSubstrate = button(frameSubstrate, "cmdLoadSubstrate", QStringLiteral("Load"));
    place(cmdLoadSubstrate, 120, 720, 1335, 375);
    cmdUnloadSubstrate = button(frameSubstrate, "cmdUnloadSubstrate", QStringLiteral("Unload"));
    place(cmdUnloadSubstrate, 1560, 720, 1335, 375);
    pctWHVacEff = label(frameSubstrate, "pctWHVacEff", {});
    place(pctWHVacEff, 3180, 480, 255, 255);
    lblWHEff = label(frameSubstrate, "lblWHEff", QStringLiteral("WH vacuum effector"));
    moveTo(lblWHEff, 3540, 480);
    pctWHVacSens = label(frameSubstrate, "pctWHVacSens", {});
    place(pctWHVacSens, 3180, 840, 255, 255);
    lblWHSen = label(frameSubstrate, "lblWHSen", QStringLiteral("WH vacuum sensor"));
    moveTo(lblWHSen, 3540, 840);

    // The dice section: the dice frame, with the request prompt and the lamps beside its list.
    DiceHost dice;
    // The host may be null, so the callbacks test it when they are called, not when they are set
    // up. Without a host there is no new pickup run, and file creation and reading the start die
    // are done without it.
    dice.runNewPickup = [this] { return m_host && m_host->RunNewPickup; };
    // The text passed in is ignored, because PrintToTraceLog builds its own line from the trace ID
    // in carriers().
    dice.printToTraceLog = [this](const std::string&) { PrintToTraceLog(); };
    dice.createNewFile = [this](IDieCarrier* carrier) {
        if (m_host)
            m_host->CreateNewFile(carrier);
        else
            (void)CreateNewFile(carrier);
    };
    dice.hostSetStartDieReadFile = [this] { return m_host ? m_host->SetStartDie(true) : ReadFile(); };
    dice.refreshLoadUnloadButtons = [this] { RefreshLoadUnloadButtons(); };
    dice.stretcherChanged = [this](bool on) {
        // Bind first: stretcherChanged refreshes the buttons, and that reads the value from
        // m_Stretcher.
        bindStretcher(carriers().stretcher());
        stretcherChanged(on);
    };
    dice.mapShown = [this](const std::string& title) { mapShown(QString::fromStdString(title)); };
    // The map must exist before the dice frame, which takes it as a constructor argument. As the
    // older sibling it would lie beneath that frame, which is why ArrangeControls raises it.
    m_Map = new ctlMap(frameManLoad);
    m_Dice = new DiceFrame(m_Map, std::move(dice), frameManLoad);
    // frameTray and m_Dice are the same widget, so the prompt and lamps added to frameTray below
    // become children of the dice frame.
    frameTray = m_Dice;
    place(frameTray, 120, 1680, DiceFrame::kWidth, DiceFrame::kHeight);
    lblLoadCarriers = redPrompt(frameTray, "lblLoadCarriers", QStringLiteral("Load die carriers"));
    place(lblLoadCarriers, 120, 240, 4095, 255);
    widenToText(lblLoadCarriers);
    // The list and the carrier buttons are created by the dice frame and looked up by object name.
    // If a name there changes, findChild returns null here.
    lvCarriers = frameTray->findChild<QTreeWidget*>(QStringLiteral("lvCarriers"));
    pctPUVacEff = label(frameTray, "pctPUVacEff", {});
    place(pctPUVacEff, 3300, 480, 255, 255);
    lblPUEff = label(frameTray, "lblPUEff", QStringLiteral("PU vacuum effector"));
    moveTo(lblPUEff, 3660, 480);
    pctPUVacSens = label(frameTray, "pctPUVacSens", {});
    place(pctPUVacSens, 3300, 840, 255, 255);
    lblPUSen = label(frameTray, "lblPUSen", QStringLiteral("PU vacuum sensor"));
    moveTo(lblPUSen, 3660, 900);
    pctStretcher = label(frameTray, "pctStretcher", {});
    // This is the same spot as the pick-up effector lamp. InitCarriers shows one group or the
    // other, so the two must not be made visible together.
    place(pctStretcher, 3300, 480, 255, 255);
    pctStretcher->setVisible(false);
    lblStretcher = label(frameTray, "lblStretcher", QStringLiteral("Stretcher"));
    moveTo(lblStretcher, 3660, 480);
    lblStretcher->setVisible(false);
    const auto diceButton = [this](const char* name) { return frameTray->findChild<QPushButton*>(QString::fromLatin1(name)); };
    cmdMap = diceButton("cmdMap");
    cmdPartial = diceButton("cmdPartial");
    cmdSelectAll = diceButton("cmdSelectAll");
    cmdDeselectAll = diceButton("cmdDeselectAll");
    cmdLoadCarriers = diceButton("cmdLoadCarriers");
    cmdUnloadCarriers = diceButton("cmdUnloadCarriers");

    frmWafferCassette = frame(frameManLoad, "frmWafferCassette", QStringLiteral("Waffer Cassette"));
    place(frmWafferCassette, 240, 4440, 5295, 1095);
    cmdLoadWC = button(frmWafferCassette, "cmdLoadWC", QStringLiteral("Load From WC"));
    place(cmdLoadWC, 120, 360, 1335, 375);
    cmdUnloadWC = button(frmWafferCassette, "cmdUnloadWC", QStringLiteral("Unload To WC"));
    place(cmdUnloadWC, 1560, 360, 1335, 375);
    cmdStopWCH = button(frmWafferCassette, "cmdStopWCH", QStringLiteral("Stop WCH"));
    place(cmdStopWCH, 3480, 360, 975, 375);

    frmPaste = frame(frameManLoad, "frmPaste", QStringLiteral("Paste"));
    place(frmPaste, 240, 5640, 5295, 1250);
    lblUsage = label(frmPaste, "lblUsage", QStringLiteral("Usage"));
    moveTo(lblUsage, 120, 240);
    lblpercent = label(frmPaste, "lblpercent", QStringLiteral("100 %"));
    moveTo(lblpercent, 720, 240);
    lblEstTime = label(frmPaste, "lblEstTime", QStringLiteral("Estimated Time"));
    moveTo(lblEstTime, 2160, 240);
    pasteInd = new QSlider(Qt::Horizontal, frmPaste);
    pasteInd->setObjectName(QStringLiteral("pasteInd"));
    pasteInd->setRange(0, 100);
    // The slider is only a gauge: without focus or mouse input, its value comes from pasteRefresh
    // alone.
    pasteInd->setFocusPolicy(Qt::NoFocus);
    pasteInd->setAttribute(Qt::WA_TransparentForMouseEvents);
    place(pasteInd, 120, 480, 1935, 375);
    txtPaste = new QLineEdit(frmPaste);
    txtPaste->setObjectName(QStringLiteral("txtPaste"));
    place(txtPaste, 2160, 480, 1095, 375);
    // Lets eventFilter notice when the operator is typing here, so the periodic refresh leaves the
    // text alone.
    txtPaste->installEventFilter(this);
    cmdPasteLoad = button(frmPaste, "cmdPasteLoad", QStringLiteral("Load"));
    place(cmdPasteLoad, 3360, 480, 1095, 375);
    lblWarning = redPrompt(frmPaste, "lblWarning", QStringLiteral("Paste level is low. Load paste."));
    place(lblWarning, 120, 960, 2175, 255);
    widenToText(lblWarning);

    // Labels without a size take their text's.
    for (QLabel* l : frameManLoad->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->width() == QLabel().width()) l->adjustSize();

    m_Map->setObjectName(QStringLiteral("Map"));
    m_Map->setVisible(false);
    // The map's own signal leads back to the normal screen, with the paste and cassette frames
    // shown again.
    connect(m_Map, &ctlMap::ShowParameters, this, [this] { trapErrors("ctlManLoad.Map_ShowParameters", [&] { HideWaferMap(); }); });

    // The lamps start red; Init then sets those whose device is found from its actual state.
    for (QLabel* lamp : {pctWHVacEff, pctWHVacSens, pctPUVacEff, pctPUVacSens, pctStretcher}) setLamp(lamp, false);

    // Wraps each handler in trapErrors under its procedure name. The name is captured as a bare
    // pointer, so it must be a string literal or otherwise outlive the button. The carrier buttons
    // taken from the dice frame are not connected here.
    const auto click = [this](QPushButton* b, const char* procedure, void (ctlManLoad::*action)()) {
        connect(b, &QPushButton::clicked, this, [this, procedure, action] {
            trapErrors(std::string("ctlManLoad.") + procedure, [&] { (this->*action)(); });
        });
    };
    click(cmdLoadSubstrate, "cmdLoadSubstrate_Click", &ctlManLoad::cmdLoadSubstrate_Click);
    click(cmdAlignSubstrate, "cmdAlignSubstrate_Click", &ctlManLoad::cmdAlignSubstrate_Click);
    click(cmdUnloadSubstrate, "cmdUnloadSubstrate_Click", &ctlManLoad::cmdUnloadSubstrate_Click);
    click(cmdLoadWC, "cmdLoadWC_Click", &ctlManLoad::cmdLoadWC_Click);
    click(cmdUnloadWC, "cmdUnloadWC_Click", &ctlManLoad::cmdUnloadWC_Click);
    click(cmdStopWCH, "cmdStopWCH_Click", &ctlManLoad::cmdStopWCH_Click);
    click(cmdPasteLoad, "cmdPasteLoad_Click", &ctlManLoad::cmdPasteLoad_Click);
}

// Runs the body and turns a RuntimeError or std::exception into a message box; the latter gets
// number 5, so an exception with text "x" reads "Error 5 (x) in procedure ...". The function then
// returns normally, so a caller that needs to know the outcome must record it inside the body, as
// CheckAppContinue does with its result.
template <class Body>
void ctlManLoad::boxErrors(const char* procedure, Body&& body)
{
    const auto box = [procedure](int32_t number, const std::string& description) {
        MsgBox("Error " + std::to_string(number) + " (" + description + ") in procedure " + procedure +
                   " of User Control ctlManLoad",
               MB_OK);
    };
    try {
        body();
    } catch (const RuntimeError& e) {
        box(e.number, e.description.toStdString());
    } catch (const std::exception& e) {
        box(5, e.what());
    }
}

void ctlManLoad::setLamp(QLabel* lamp, bool green)
{
    const char* key = green ? "GREEN" : "RED";
    lamp->setProperty(kLampProperty, QString::fromLatin1(key));
    lamp->setStyleSheet(green ? QStringLiteral("background: #00c000; border-radius: 8px;")
                              : QStringLiteral("background: #e00000; border-radius: 8px;"));
}

// Reads the sensor anew instead of trusting a value from the event, then refreshes the buttons,
// whose state is derived from the equipment too.
void ctlManLoad::showSensor(ISen* sensor, QLabel* lamp)
{
    setLamp(lamp, flag(sensor, &ISen::isOn, "ISen::isOn"));
    RefreshLoadUnloadButtons();
}

// The initialized mark is set before the null test, so layout works even without a configurator;
// in that case only the carrier logic is initialized as well. An error in a later step is shown
// and skips the remaining steps, but the mark stays set.
void ctlManLoad::Init(ILLDConfigurator* config)
{
    m_bInitialized = true;
    m_LLDConfig = config;
    carriers().Init(config);
    if (!config) return;
    try {
        const auto bindEffector = [&](enLLDObj id, comrt::ComPtr<IEff>& eff, DeviceEventBinding& events, QLabel* lamp) {
            // Clears any effector from an earlier Init before asking again. If the configurator
            // supplies none, the lamp keeps its present colour and nothing new is bound.
            eff.reset();
            check(config->getEffector(id, eff.put()), "ILLDConfigurator::getEffector");
            if (!eff) return;
            setLamp(lamp, effectorValue(eff.get()) == 1.0);
            // Effector lamps follow the notifications whose changed flag is false, whereas the
            // sensor handlers below react only when it is true.
            events.bind(eff.get(), [this, lamp](bool on, bool changed) {
                if (!changed) setLamp(lamp, on);
            });
        };
        const auto bindSensor = [&](enLLDObj id, comrt::ComPtr<ISen>& sen, DeviceEventBinding& events, QLabel* lamp,
                                    const char* handler) {
            sen.reset();
            check(config->getSensor(id, sen.put()), "ILLDConfigurator::getSensor");
            if (!sen) return;
            showSensor(sen.get(), lamp);
            // The handler keeps a bare sensor pointer and relies on the reference held in the
            // member behind sen. The handler name must outlive the binding as well, which the
            // literals passed below do.
            events.bind(sen.get(), [this, lamp, handler, s = sen.get()](bool, bool changed) {
                if (changed) trapErrors(handler, [&] { showSensor(s, lamp); });
            });
        };
        bindEffector(LLD_O_EFF_PUS_VACUUM, m_PUVacEff, m_puEffEvents, pctPUVacEff);
        // Drops the substrate name of an earlier session; NameSubstrates uses this field when
        // names come from the host.
        m_sSubsID.clear();
        UpdateWCSection(cassetteHandlerEnabled());
        bindSensor(LLD_O_SEN_PUS_VACUUM, m_PUVacSen, m_puSenEvents, pctPUVacSens, "ctlManLoad.PUVacSen_SensorChanged");
        bindSensor(LLD_O_SEN_WH_VACUUM, m_WHVacSen, m_whSenEvents, pctWHVacSens, "ctlManLoad.WHVacSen_SensorChanged");
        bindEffector(LLD_O_EFF_WH_VACUUM, m_WHVacEff, m_whEffEvents, pctWHVacEff);
        HideWaferMap();
        // Runs after HideWaferMap, because the places of the frames are worked out from the title
        // label.
        ArrangeControls();
        // Without g_BHead the dispenser stays empty, and pasteRefresh and cmdPasteLoad_Click then
        // do nothing.
        m_Dispenser.reset();
        if (g_BHead) check(g_BHead->get_Dispenser(m_Dispenser.put()), "IBHead::Dispenser");
        pasteRefresh();
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), "ctlManLoad.Init");
    }
}

// Switching on touches only the frame, while switching off also disables the load and unload
// buttons. Those two keep their own state when the frame comes back; unfreezeMyself is what
// enables them here.
void ctlManLoad::UpdateWCSection(bool bval)
{
    if (bval) {
        setControlEnabled(frmWafferCassette, true);
        return;
    }
    setControlEnabled(cmdLoadWC, false);
    setControlEnabled(cmdUnloadWC, false);
    setControlEnabled(frmWafferCassette, false);
}

void ctlManLoad::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void ctlManLoad::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // SelectCurrentCarrier: the map can be shown only for a selected carrier.
    m_Dice->sync();
    setControlEnabled(cmdMap, carriers().Selected.has_value());
}

// Tracks focus only. The event is still passed to the base class, so typing in the paste field
// works as usual.
bool ctlManLoad::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtPaste) {
        if (event->type() == QEvent::FocusIn) m_bPasteEditing = true;
        if (event->type() == QEvent::FocusOut) m_bPasteEditing = false;
    }
    return QWidget::eventFilter(watched, event);
}

// Does nothing until Init has run. Each frame's top comes from the bottom of the one above, so the
// moves must stay in this order. With a title 240 twips high, the substrate frame starts at -30 +
// 240 + 50 = 260, and with its height of 1215 the dice frame starts at 260 + 1215 + 30 = 1505.
void ctlManLoad::ArrangeControls()
{
    if (!m_bInitialized) return;
    const double w = pixelsToTwipsX(width());
    const double h = pixelsToTwipsY(height());
    place(frameManLoad, 0, 0, w, h);
    const double fw = widthOf(frameManLoad);
    moveTo(lblManLoad, (fw - widthOf(lblManLoad)) / 2, -30);
    moveTo(frameSubstrate, (fw - widthOf(frameSubstrate)) / 2, topOf(lblManLoad) + heightOf(lblManLoad) + 50);
    moveTo(frameTray, (fw - widthOf(frameTray)) / 2, topOf(frameSubstrate) + heightOf(frameSubstrate) + 30);
    moveTo(frmWafferCassette, (fw - widthOf(frameTray)) / 2, topOf(frameTray) + heightOf(frameTray) + 30);
    moveTo(frmPaste, (fw - widthOf(frmPaste)) / 2, topOf(frmWafferCassette) + heightOf(frmWafferCassette) + 30);
    // The map overlaps the frames instead of taking a place in the stack: 160 twips wider than the
    // dice frame on either side, starting at the top of the substrate frame. Raising it keeps it
    // in front when shown.
    place(m_Map, leftOf(frameTray) - 160, topOf(frameSubstrate), widthOf(frameTray) + 320,
          h - topOf(lblManLoad) - heightOf(lblManLoad) - 120);
    m_Map->raise();
}

// A failed read counts as 0 percent, so it also shows the low paste warning, but it leaves the
// total in the text field untouched.
void ctlManLoad::pasteRefresh()
{
    if (!m_Dispenser) return;
    int32_t total = 0, left = 0;
    const bool read = SUCCEEDED(m_Dispenser->get_totalPasteTime(&total)) && SUCCEEDED(m_Dispenser->get_RemainedTime(&left));
    const int shown = read ? pastePercent(total, left) : 0;
    // Only the gauge is clamped. With a total of 200 and 250 left, the slider stops at 100 while
    // the label says 125 %.
    pasteInd->setValue(std::clamp(shown, pasteInd->minimum(), pasteInd->maximum()));
    lblpercent->setText(QString::number(shown) + QStringLiteral(" %"));
    if (read && !m_bPasteEditing) txtPaste->setText(QString::number(total));
    // The warning covers 9 percent and below; exactly 10 does not raise it.
    lblWarning->setVisible(shown < 10);
}

// Gives the remaining share as a whole percentage: a total of 300 with 200 left is 66.67 and
// becomes 67. A zero total returns 0 before the division.
int32_t ctlManLoad::pastePercent(int32_t total, int32_t left)
{
    if (total == 0) return 0;
    const double value = double(left) * 100.0 / double(total);
    // Converting a value outside the int32_t range would be undefined. A total of 1 with 30000000
    // left gives 3000000000, above the limit of 2147483647, so it returns 0.
    if (!std::isfinite(value) || std::fabs(value) >= double(std::numeric_limits<int32_t>::max())) return 0;
    return int32_t(roundHalfEven(value));
}

void ctlManLoad::cmdPasteLoad_Click()
{
    if (!m_Dispenser) return;
    bool ok = false;
    // Surrounding blanks are dropped, so " 120 " gives 120. Besides text such as "1.5", toInt also
    // rejects numbers too large for an int.
    const int32_t total = txtPaste->text().trimmed().toInt(&ok);
    // A text that is no whole number (or a negative time) loads nothing.
    if (!ok || total < 0) {
        AddLogMessage("Paste time must be a whole number of seconds", 4);
        return;
    }
    // The total is set before the load call, so loadNewPaste runs with the new time in place.
    check(m_Dispenser->put_totalPasteTime(total), "IDispenser::totalPasteTime");
    check(m_Dispenser->loadNewPaste(), "IDispenser::loadNewPaste");
}

void ctlManLoad::cmdLoadSubstrate_Click()
{
    boxErrors("cmdLoadSubstrate_Click", [&] {
        required(g_AppController, "g_AppController");
        // Names are settled before anything moves: if the operator cancels or a name is refused,
        // no substrate is loaded and the flag stays unchanged.
        if (m_host && m_host->RunNewBond && IsTraceabilityEnable() && !NameSubstrates()) return;
        // The start die is set only when carriers are loaded, a host exists and the bonder reports
        // no special wafer map. A failure there stops the load; without a host or bonder the step
        // is skipped.
        if (carriers().m_bCarriersLoaded && g_Bonder &&
            !flag(g_Bonder.get(), &IBonder::get_SpecialWaferMapEnable, "IBonder::SpecialWaferMapEnable") && m_host &&
            !m_host->SetStartDie(true))
            return;
        check(g_AppController->Wt(10000), "IAppController::Wt");
        if (flag(g_AppController.get(), &IAppController::get_IsMTSExists, "IAppController::IsMTSExists"))
            check(g_AppController->loadMTS(), "IAppController::loadMTS");
        else
            check(g_AppController->loadSubstrate(), "IAppController::loadSubstrate");
        // Reached only if nothing above returned early or threw. CheckAppContinue waits for this
        // flag.
        m_bSubstrateLoaded = true;
    });
}

// Uses the same loadSubstrate call as the load button, but without naming, start die, delay or the
// choice of loadMTS. It counts as a loaded substrate, so it can also satisfy a waiting run.
void ctlManLoad::cmdAlignSubstrate_Click()
{
    boxErrors("cmdAlignSubstrate_Click", [&] {
        required(g_AppController, "g_AppController");
        check(g_AppController->loadSubstrate(), "IAppController::loadSubstrate");
        m_bSubstrateLoaded = true;
    });
}

void ctlManLoad::cmdUnloadSubstrate_Click()
{
    boxErrors("cmdUnloadSubstrate_Click", [&] {
        required(g_AppController, "g_AppController");
        // Unloading needs a chosen application; without one the operator gets a log message and
        // the loaded flag stays as it was.
        if (!currentApplication(g_AppController.get())) {
            AddLogMessage("Please choose an application first", 4);
            return;
        }
        check(g_AppController->unloadSubstrate(), "IAppController::unloadSubstrate");
        m_bSubstrateLoaded = false;
    });
}

// Prepares loading outside a run: both flags are cleared and the prompts hidden, but no wait is
// set up and the polling timer is not started.
void ctlManLoad::ManualLoad()
{
    InitCarriers();
    lblLoadSubstrate->setVisible(false);
    lblLoadCarriers->setVisible(false);
    carriers().m_bCarriersLoaded = false;
    m_bSubstrateLoaded = false;
    carriers().m_bWCClick = false;
    RefreshLoadUnloadButtons();
}

void ctlManLoad::LoadSubstrate()
{
    lblLoadSubstrate->setVisible(true);
    lblLoadCarriers->setVisible(false);
    m_bWaitMaterial = true;
    // Marks the carriers as present, so only the substrate is still awaited. The carrier list is
    // left alone here, unlike in the other Load methods.
    carriers().m_bCarriersLoaded = true;
    m_bSubstrateLoaded = false;
    m_tmrAppContinue.start();
    RefreshLoadUnloadButtons();
}

void ctlManLoad::LoadCarriers()
{
    InitCarriers();
    lblLoadSubstrate->setVisible(false);
    lblLoadCarriers->setVisible(true);
    m_bWaitMaterial = true;
    carriers().m_bCarriersLoaded = false;
    // The mirror case: the substrate counts as present and the run waits for carriers only.
    m_bSubstrateLoaded = true;
    m_tmrAppContinue.start();
    RefreshLoadUnloadButtons();
}

// Waits for both materials, so both flags start false. A carrier load still pending and an earlier
// cassette click are cleared too, so neither carries over into this wait.
void ctlManLoad::LoadAll()
{
    InitCarriers();
    lblLoadSubstrate->setVisible(true);
    lblLoadCarriers->setVisible(true);
    m_bWaitMaterial = true;
    carriers().m_bCarriersLoaded = false;
    m_bSubstrateLoaded = false;
    carriers().m_bCarrierLoadPending = false;
    carriers().m_bWCClick = false;
    RefreshLoadUnloadButtons();
    m_tmrAppContinue.start();
}

// Returns true when polling may end. While the equipment is busy, a map conversion runs or
// material is missing, it returns false and the timer tries again a second later. An error caught
// by boxErrors gives false as well.
bool ctlManLoad::CheckAppContinue()
{
    if (!m_bWaitMaterial) return true;
    bool result = false;
    boxErrors("CheckAppContinue", [&] {
        required(g_AppController, "g_AppController");
        if (flag(g_AppController.get(), &IAppController::get_isBusy, "IAppController::isBusy")) return;
        // A map conversion waits with the timers running: the run goes on after it, not
        // in the middle of the screen's work on its result.
        if (mapScriptsRunning() > 0) return;
        if (!m_bSubstrateLoaded || !carriers().m_bCarriersLoaded) return;
        // In wafer mode the run also waits until the stretcher reads 0, even with both materials
        // loaded.
        if (carriers().m_bWaferMode && m_Stretcher && effectorValue(m_Stretcher.get()) != 0.0) return;
        // The flags and the wait are cleared before continueApp. Should another tick arrive during
        // that call, it finds nothing awaited and cannot continue the run a second time.
        carriers().m_bCarriersLoaded = false;
        m_bSubstrateLoaded = false;
        carriers().m_bWCClick = false;
        m_bWaitMaterial = false;
        lblLoadSubstrate->setVisible(false);
        lblLoadCarriers->setVisible(false);
        check(g_AppController->continueApp(), "IAppController::continueApp");
        lightOn(LLD_O_EFF_ALERT_GREEN);
        ShowView(kViewRun);
        result = true;
    });
    return result;
}

// Ends the polling but leaves m_bWaitMaterial set, so a direct call of CheckAppContinue can still
// continue the run.
void ctlManLoad::tmrAppContinueOff()
{
    m_tmrAppContinue.stop();
}

bool ctlManLoad::IsAnyCarrierChecked() const
{
    for (const CarrierEntry& e : carriers().Entries)
        if (e.Checked) return true;
    return false;
}

// Sets the normal rule first, then lets wafer mode override it. Normally both carrier buttons need
// the pick-up vacuum sensor and at least one checked carrier.
void ctlManLoad::RefreshLoadUnloadButtons()
{
    boxErrors("RefreshLoadUnloadButtons", [&] {
        UpdateWCSection(cassetteHandlerEnabled());
        const bool checked = IsAnyCarrierChecked();
        setControlEnabled(cmdLoadCarriers, m_PUVacSen && checked);
        setControlEnabled(cmdUnloadCarriers, m_PUVacSen && checked);
        if (!carriers().m_bWaferMode) return;
        if (m_host && m_host->RunNewPickup) {
            // A missing stretcher reads as 0. At 0 unloading is enabled whether or not a carrier
            // is checked; at 1 loading is enabled if one is checked; any value in between disables
            // both.
            const double stretcher = m_Stretcher ? effectorValue(m_Stretcher.get()) : 0.0;
            setControlEnabled(cmdLoadCarriers, checked && stretcher == 1.0);
            setControlEnabled(cmdUnloadCarriers, stretcher == 0.0);
        } else {
            // Outside a new pickup run, loading no longer depends on the vacuum sensor, while the
            // unload button keeps the state set above.
            setControlEnabled(cmdLoadCarriers, checked);
        }
    });
}

// Rebinding the same stretcher is a no-op, so this can be called on each change. For a new one the
// old events are released before the pointer is replaced; null just leaves the screen without a
// stretcher.
void ctlManLoad::bindStretcher(IEff* stretcher)
{
    if (m_Stretcher.get() == stretcher) return;
    m_stretcherEvents.reset();
    m_Stretcher = stretcher;
    if (!stretcher) return;
    m_stretcherEvents.bind(stretcher, [this](bool on, bool changed) {
        if (!changed) trapErrors("ctlManLoad.Stretcher_Effector", [&] { stretcherChanged(on); });
    });
}

void ctlManLoad::stretcherChanged(bool on)
{
    // The lamp is inverted: green means the stretcher is off, the state CheckAppContinue requires
    // in wafer mode.
    setLamp(pctStretcher, !on);
    RefreshLoadUnloadButtons();
}

// Gives all listed controls the same state without remembering the earlier one. After true, the
// carrier buttons may be enabled against their rules until RefreshLoadUnloadButtons runs again.
void ctlManLoad::unfreezeMyself(bool bval)
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             frameSubstrate, cmdUnloadSubstrate, cmdLoadSubstrate, cmdAlignSubstrate, lvCarriers, cmdMap, cmdPartial,
             cmdUnloadCarriers, cmdLoadCarriers, cmdDeselectAll, cmdSelectAll, cmdStopWCH, cmdUnloadWC, cmdLoadWC,
             cmdPasteLoad, frameTray, frmPaste, pasteInd, txtPaste, frmWafferCassette})
        setControlEnabled(w, bval);
}

// Remembers in the control's tag whether it was enabled before. An enabled control gets "true" and
// is disabled; a second disable keeps that tag, so the later enable restores it. A control that
// was already off, with no "true" tag, gets "false" and stays off when enabling is asked for.
void ctlManLoad::SetEnabledKeepState(QWidget* control, bool enabled)
{
    if (!enabled) {
        if (controlEnabled(control))
            setControlTag(control, QStringLiteral("true"));
        else if (controlTag(control) != QLatin1String("true"))
            setControlTag(control, QStringLiteral("false"));
        setControlEnabled(control, false);
    } else if (controlTag(control) == QLatin1String("true")) {
        setControlEnabled(control, true);
    }
}

void ctlManLoad::SetWizardsButtonsEnabled(bool bEnabled)
{
    SetEnabledKeepState(cmdPartial, bEnabled);
}

// Unlike setScreenVisible, this also pumps pending events, so other handlers may run before it
// returns.
void ctlManLoad::SetVisible(bool value)
{
    setScreenVisible(value);
    DoEvents();
}

void ctlManLoad::setScreenVisible(bool value)
{
    frameManLoad->setVisible(value);
    if (value)
        m_tmrPaste.start();
    else
        m_tmrPaste.stop();
}

// isHidden looks at the frame's own setting. isVisible would also be false while a parent window
// is hidden.
bool ctlManLoad::screenVisible() const
{
    return !frameManLoad->isHidden();
}

// Undoes mapShown: empties the title, unloads the map and brings back the two frames it had
// covered. Init uses it to start from this state.
void ctlManLoad::HideWaferMap()
{
    m_Map->setVisible(false);
    m_Map->SetMapVisible(false);
    lblManLoad->setVisible(false);
    lblManLoad->setText({});
    m_Map->UnloadWaferMap();
    frmPaste->setVisible(true);
    frmWafferCassette->setVisible(true);
}

bool ctlManLoad::ShowWaferMap(const QString& title, const QString& appName, IDieCarrier* carrier, int32_t puIdx,
                              int32_t trayIdx)
{
    CtlMapView view(m_Map);
    // If the carrier is not accepted, the screen keeps its layout and the caller gets false.
    if (!view.SetDieCarrier(appName.toStdString(), carrier, puIdx, trayIdx)) return false;
    view.ShowMap(true);
    mapShown(title);
    return true;
}

bool ctlManLoad::MapIsVisible() const
{
    return m_Map->MapIsVisible();
}

// Polls about ten times a second while keeping the window responsive. Clicks and timer ticks are
// handled during the wait, so state may have changed when it returns. There is no time limit: it
// waits as long as the controller reports busy.
void ctlManLoad::waitIdle()
{
    required(g_AppController, "g_AppController");
    while (flag(g_AppController.get(), &IAppController::get_isBusy, "IAppController::isBusy")) {
        DoEvents();
        DoEvents();
        QThread::msleep(100);
    }
}

// The cassette flag is set before the pending load is carried out, because that load runs in the
// carrier logic that holds the flag. A RuntimeError goes to the log instead of a box; other
// exceptions pass on to the trapErrors wrapper of the click.
void ctlManLoad::cmdLoadWC_Click()
{
    try {
        carriers().m_bWCClick = true;
        if (carriers().m_bCarrierLoadPending) cmdLoadCarriers_Click();
        RefreshLoadUnloadButtons();
    } catch (const RuntimeError& e) {
        AddLogMessage("Error " + std::to_string(e.number) + " (" + e.description.toStdString() +
                          ") in procedure cmdLoadWC_Click of User Control ctlManLoad",
                      4);
    }
}

// The order matters: the carriers are unloaded first, and the cassette is only unloaded once the
// equipment is idle. The buttons are refreshed after the second wait, when the move has finished.
void ctlManLoad::cmdUnloadWC_Click()
{
    try {
        cmdUnloadCarriers_Click();
        waitIdle();
        VARIANT_BOOL done = VARIANT_FALSE;
        check(g_AppController->unloadWaferCassette(&done), "IAppController::unloadWaferCassette");
        waitIdle();
        RefreshLoadUnloadButtons();
    } catch (const RuntimeError& e) {
        AddLogMessage("Error " + std::to_string(e.number) + " (" + e.description.toStdString() +
                          ") in procedure cmdUnloadWC_Click of User Control ctlManLoad",
                      4);
    }
}

// Without a handler nothing is stopped and the window is not told. The stop request goes out
// before wchEnd is called.
void ctlManLoad::cmdStopWCH_Click()
{
    comrt::ComPtr<IWCH> wch = cassetteHandler();
    if (!wch) return;
    check(wch->put_WCHStop(VARIANT_TRUE), "IWCH::WCHStop");
    if (ProductionWindow* window = productionWindow()) window->wchEnd();
}

// Returns the dice frame's own object, not a copy, so changes made here and there are seen by
// both. It works only after build() has created m_Dice, and it gives write access even from const
// methods.
CarrierLoading& ctlManLoad::carriers() const
{
    return m_Dice->logic();
}

bool ctlManLoad::carriersLoaded() const
{
    return carriers().m_bCarriersLoaded;
}

void ctlManLoad::set_WCClick(bool bval)
{
    carriers().m_bWCClick = bval;
}

void ctlManLoad::InitCarriers()
{
    // Must come first, since the wafer mode flag that picks the lamps is read afterwards.
    m_Dice->InitCarriers();
    // The lamps beside the list: the stretcher in wafer mode, the pick-up vacuum otherwise.
    const bool waferMode = carriers().StretcherVisible;
    for (QWidget* w : std::initializer_list<QWidget*>{pctPUVacEff, pctPUVacSens, lblPUEff, lblPUSen}) w->setVisible(!waferMode);
    pctStretcher->setVisible(waferMode);
    lblStretcher->setVisible(waferMode);
}

void ctlManLoad::cmdSelectAll_Click()
{
    carriers().cmdSelectAll_Click();
    // The logic object changes the checks; the sync call then lets the dice frame catch up with
    // it.
    m_Dice->sync();
}

void ctlManLoad::cmdDeselectAll_Click()
{
    carriers().cmdDeselectAll_Click();
    m_Dice->sync();
}

void ctlManLoad::cmdLoadCarriers_Click()
{
    carriers().cmdLoadCarriers_Click();
    m_Dice->sync();
}

void ctlManLoad::cmdUnloadCarriers_Click()
{
    carriers().cmdUnloadCarriers_Click();
}

void ctlManLoad::SetStartDie()
{
    carriers().SetStartDie();
}

bool ctlManLoad::ReadFile()
{
    return carriers().ReadFile();
}

void ctlManLoad::AdvanceDieIdx(int32_t dieIndex, int32_t nextDieIndex)
{
    carriers().AdvanceDieIdx(dieIndex, nextDieIndex);
}

bool ctlManLoad::IsTraceabilityEnable()
{
    return carriers().IsTraceabilityEnable();
}

int32_t ctlManLoad::GetDieIdx()
{
    return carriers().GetDieIdx();
}

void ctlManLoad::CheckMCMap()
{
    carriers().CheckMCMap();
}

// The title is set and resized before ArrangeControls, which centres it by its width and uses its
// height to place the map.
void ctlManLoad::mapShown(const QString& title)
{
    lblManLoad->setText(title);
    lblManLoad->adjustSize();
    frmWafferCassette->setVisible(false);
    frmPaste->setVisible(false);
    lblManLoad->setVisible(true);
    ArrangeControls();
}

// Appends a line with date, time, user and trace ID. The date and time follow the default locale,
// so their form can differ between machines.
void ctlManLoad::PrintToTraceLog()
{
    boxErrors("PrintToTraceLog", [&] {
        required(g_Bonder, "g_Bonder");
        comrt::Bstr user;
        check(g_Bonder->get_CurrentUserName(user.put()), "IBonder::CurrentUserName");
        const QLocale locale;
        const std::string line = manload::traceLogLine(locale.toString(QDate::currentDate(), QLocale::ShortFormat).toStdString(),
                                                       locale.toString(QTime::currentTime(), QLocale::LongFormat).toStdString(),
                                                       user.utf8(), carriers().m_sTraceID);
        std::string error;
        // Throwing inside the body hands a failed write to boxErrors, so the operator sees error
        // 75 and the caller continues normally.
        if (!manload::appendTraceLogLine(manload::traceLogFile(), line, &error))
            throw RuntimeError(75, QString::fromStdString(error), QStringLiteral("ctlManLoad"));
    });
}

namespace {

// Returns an empty pointer if the item is not an object or does not offer ISiteParameter; the
// failed query is not reported, so callers must test the result. Indexes run from 0 to the count
// less one.
comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t i)
{
    comrt::ComPtr<ISiteParameter> site;
    comrt::Variant item;
    check(sites->Item(i, item.get()), "ISiteParams::Item");
    if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal)
        (void)item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
    return site;
}

// A null collection counts as empty, so the loops in NameSubstrates simply do not run.
int32_t countOf(ISiteParams* sites)
{
    int32_t n = 0;
    if (sites) check(sites->Count(&n), "ISiteParams::Count");
    return n;
}

void refuse(const QString& text)
{
    MessageRequest request;
    request.text = text;
    request.icon = MsgIcon::Critical;
    dialogs().message(request);
}

}  // namespace

// Gives each bond site a name from one of three sources: the trace ID with a counter, the name
// stored in m_sSubsID, or the operator. Returns false at the first refusal, which cancels the
// load; sites named before that keep their new names. With no bond sites it returns true.
bool ctlManLoad::NameSubstrates()
{
    required(g_AppController, "g_AppController");
    required(g_Bonder, "g_Bonder");
    comrt::ComPtr<IApplication> app = currentApplication(g_AppController.get());
    required(app, "IAppController::Application");
    comrt::ComPtr<ISiteParams> pickups, bonds;
    check(app->get_PUSites(pickups.put()), "IApplication::PUSites");
    check(app->get_BondSites(bonds.put()), "IApplication::BondSites");
    bool waferPickup = false;
    // Stops at the first pickup site of type "Wafer"; one is enough to allow automatic names.
    for (int32_t i = 0, n = countOf(pickups.get()); i < n && !waferPickup; ++i) {
        comrt::ComPtr<ISiteParameter> site = siteAt(pickups.get(), i);
        comrt::Bstr type;
        if (site) check(site->get_devType(type.put()), "ISiteParameter::devType");
        waferPickup = type.utf8() == "Wafer";
    }
    const bool automatic = waferPickup && flag(g_Bonder.get(), &IBonder::get_TraceAutonames, "IBonder::TraceAutonames");
    // Considered only when automatic naming is off, and both controller flags must be set.
    // Otherwise the operator is asked.
    const bool host = !automatic && flag(g_AppController.get(), &IAppController::get_SC_Control, "IAppController::SC_Control") &&
                      flag(g_AppController.get(), &IAppController::get_IsWCHEnabled, "IAppController::IsWCHEnabled");
    const std::filesystem::path folder = manload::traceFolder();
    for (int32_t i = 0, n = countOf(bonds.get()); i < n; ++i) {
        comrt::ComPtr<ISiteParameter> site = siteAt(bonds.get(), i);
        required(site, "ISiteParams::Item");
        std::string name;
        if (automatic) {
            if (carriers().m_sTraceID.empty()) {
                MsgBox("Please, Load Carrier first for autoname", MB_OK);
                return false;
            }
            int32_t counter = 0;
            // The counter is read again for each site, because the previous round stored its next
            // value. Two sites in one load therefore do not start from the same number.
            check(app->get_AutoNum(&counter), "IApplication::AutoNum");
            const auto chosen = manload::autoName(folder, carriers().m_sTraceID, counter);
            if (!chosen) {
                refuse(QStringLiteral("Invalid substrate name! Try once again"));
                return false;
            }
            name = chosen->name;
            check(app->put_AutoNum(chosen->nextCounter), "IApplication::AutoNum");
        } else if (host) {
            // All sites get the same stored name. An empty one is accepted, while a name that
            // fails isSafeName ends the naming.
            name = m_sSubsID.toStdString();
            if (!name.empty() && !win::isSafeName(name)) {
                refuse(QStringLiteral("Invalid substrate name! Try once again"));
                return false;
            }
        } else {
            // Repeats only if the file exists and the operator declines to add to it. Cancelling,
            // an empty answer or an invalid name ends the whole method with false.
            for (;;) {
                const std::optional<QString> answer =
                    dialogs().inputText(QStringLiteral("Input current substrate name"), QStringLiteral("New Substrate"));
                if (!answer || answer->isEmpty()) {
                    refuse(QStringLiteral("Missing substrate name! Try once again"));
                    return false;
                }
                name = answer->toStdString();
                const auto file = manload::traceFile(folder, name);
                if (!file) {
                    refuse(QStringLiteral("Invalid substrate name! Try once again"));
                    return false;
                }
                std::error_code ec;
                // With an error code argument, exists returns false on failure instead of
                // throwing, so a file that cannot be examined is treated as new.
                if (!std::filesystem::exists(*file, ec)) break;
                MessageRequest request;
                request.text = QStringLiteral("File exists. Press OK to add to existing file. Press Cancel for new name");
                request.buttons = MsgButtons::OkCancel;
                if (dialogs().message(request).answer == MsgAnswer::Ok) break;
            }
        }
        check(site->put_currentSiteName(comrt::Bstr(name).get()), "ISiteParameter::currentSiteName");
    }
    return true;
}

}  // namespace telvaro
