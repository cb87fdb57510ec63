/*
 * Puts the alignment rules on real widgets. Calls from the screen go to the rules object first
 * and, where they change what a button shows, apply() then copies the result to the four buttons.
 * Clicks travel the other way: they are noted in the rules where needed and leave as signals, so
 * the panel starts no teaching itself. Layout is computed in twips for two orientations and is
 * redone on a resize, a change of orientation or the switch to the tray shape.
 */
#include "programming/align_panel_form.h"

#include "shell/forms.h"
#include "shell/slot_guard.h"

#include <QAction>
#include <QCursor>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

namespace telvaro {

namespace {

// Places, twips.
constexpr double kAlignEdge = 120;
constexpr double kAlignButtonTop = 240;
constexpr double kAlignButtonHeight = 375;
constexpr double kAlignButtonWidth = 1215;
constexpr double kAlignBoxWidth = 1095;
constexpr double kAlignHorizontalWidth = 5800, kAlignHorizontalHeight = 855;
constexpr double kAlignHorizontalFrameWidth = 4005, kAlignHorizontalFrameHeight = 735;
constexpr double kAlignVerticalHeight = 1350;

constexpr std::array<const char*, kAlignButtonCount> kAlignToolTips = {
    "Starts Align Wizard", "Find Reference Point By 2 Points", "Find Reference Point", "Go to teached referense point"};

}  // namespace

ctlAlign::ctlAlign(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    m_frmRefPoint = new QGroupBox(QStringLiteral("Reference Point"), this);
    m_frmRefPoint->setObjectName(QStringLiteral("frmRefPoint"));
    for (int i = 0; i < kAlignButtonCount; ++i) {
        // Align is a child of the panel and the other three are children of the frame, so their
        // coordinates in ArrangeControls count from different origins.
        QWidget* owner = i == int(AlignButton::Align) ? static_cast<QWidget*>(this) : m_frmRefPoint;
        auto* b = new QPushButton(QString::fromUtf8(kAlignButtonCaptions[size_t(i)]), owner);
        b->setObjectName(QString::fromUtf8(kAlignButtonNames[size_t(i)]));
        b->setToolTip(QString::fromUtf8(kAlignToolTips[size_t(i)]));
        m_buttons[size_t(i)] = b;
    }
    m_mnuGoTo = new QMenu(QStringLiteral("GoTo"), this);
    m_mnuGoTo->setObjectName(QStringLiteral("mnuGoTo"));
    m_mnuRP = m_mnuGoTo->addAction(QStringLiteral("Reference Point"));
    m_mnuRP->setObjectName(QStringLiteral("mnuRP"));
    m_mnuEP = m_mnuGoTo->addAction(QStringLiteral("Eyepoint"));
    m_mnuEP->setObjectName(QStringLiteral("mnuEP"));

    // Each handler runs inside guardSlot under its own name. The body is captured by value because
    // the connection outlives this constructor.
    const auto on = [this](auto* sender, auto signal, const char* call, auto body) {
        connect(sender, signal, this, [this, call, body] { guardSlot(this, call, body); });
    };
    on(button(AlignButton::Align), &QPushButton::clicked, "cmdAlign_Click", [this] { emit AlignRequest(); });
    on(button(AlignButton::Box), &QPushButton::clicked, "cmdBox_Click", [this] {
        m_rules.BoxClicked();
        emit DefReferensePoint();
    });
    on(button(AlignButton::TwoPoints), &QPushButton::clicked, "cmd2Points_Click", [this] {
        m_rules.TwoPointsClicked();
        emit DefReferensePoint2Pt();
    });
    on(button(AlignButton::GoTo), &QPushButton::clicked, "cmdGoTo_Click", [this] { goToClicked(); });
    on(m_mnuRP, &QAction::triggered, "mnuRP_Click", [this] { raiseGoTo(false); });
    on(m_mnuEP, &QAction::triggered, "mnuEP_Click", [this] { raiseGoTo(true); });
    Reset();
    ArrangeControls();
}

// Has to follow any change to the rules that affects a button, since the rules don't notify the
// panel. It rewrites all four buttons each time, so calling it again does no harm.
void ctlAlign::apply()
{
    for (int i = 0; i < kAlignButtonCount; ++i) {
        const auto b = AlignButton(i);
        setControlEnabled(button(b), m_rules.enabled(b));
        button(b)->setVisible(m_rules.shown(b));
    }
    button(AlignButton::Box)
        ->setText(QString::fromUtf8(m_rules.trayShape() ? kTrayBoxCaption : kAlignButtonCaptions[size_t(AlignButton::Box)]));
}

void ctlAlign::SetOnVision(bool bVision)
{
    m_rules.SetOnVision(bVision);
}

void ctlAlign::Orientation(int32_t value)
{
    m_orientation = value;
    ArrangeControls();
}

void ctlAlign::Reset()
{
    m_rules.Reset();
    apply();
}

void ctlAlign::SetAlignTaught(bool isTaught)
{
    m_rules.SetAlignTaught(isTaught);
    apply();
}

void ctlAlign::SetRefPointTaught(bool isTaught)
{
    m_rules.SetRefPointTaught(isTaught);
    apply();
}

void ctlAlign::AlignCompleted()
{
    m_rules.AlignCompleted();
    apply();
}

void ctlAlign::AlignCancelled()
{
    m_rules.AlignCancelled();
    apply();
}

void ctlAlign::RefpointCompleted()
{
    m_rules.RefpointCompleted();
    apply();
    // Emitted last, so a receiver that queries the panel already finds Go To updated and the
    // reference point marked complete.
    emit ObjectAlignedAndReadyToUse();
}

void ctlAlign::PrepareForTray()
{
    m_rules.PrepareForTray();
    apply();
    ArrangeControls();
}

void ctlAlign::Refpoint2ptOnly()
{
    // Needs no apply(): the flag only keeps later calls from enabling Box through an alignment,
    // and a Box that is already usable stays so.
    m_rules.Refpoint2ptOnly();
}

void ctlAlign::SetWizardsButtonsEnabled(bool bEnabled)
{
    m_rules.SetWizardsButtonsEnabled(bEnabled);
    apply();
}

void ctlAlign::SetGoToEnable(bool bEnable)
{
    m_rules.SetGoToEnable(bEnable);
    apply();
}

void ctlAlign::Enabled(bool bEnabled)
{
    m_rules.SetEnabled(bEnabled);
    apply();
}

bool ctlAlign::Enabled() const
{
    return m_rules.Enabled();
}

void ctlAlign::SetEPSelected(bool selected)
{
    m_rules.IsEPSelected = selected;
}

void ctlAlign::goToClicked()
{
    if (m_rules.GoToClicked() == AlignGoTo::ReferencePoint) {
        raiseGoTo(false);
        return;
    }
    // SetEPSelected only stores its value, so the menu entry is brought up to date here, just
    // before the menu opens.
    m_mnuEP->setEnabled(m_rules.IsEPSelected);
    m_mnuGoTo->popup(QCursor::pos());
}

void ctlAlign::raiseGoTo(bool eyePoint)
{
    // The signal takes a bool by reference and so needs a variable; whatever a receiver writes
    // into it is dropped.
    bool bEP = eyePoint;
    emit GotoReferencePoint(bEP);
}

void ctlAlign::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // ArrangeControls resizes the panel itself, which can bring control back here before it has
    // finished. The flag stops that recursion.
    if (!m_arranging) ArrangeControls();
}

void ctlAlign::ArrangeControls()
{
    m_arranging = true;
    QPushButton* align = button(AlignButton::Align);
    QPushButton* twoPt = button(AlignButton::TwoPoints);
    QPushButton* box = button(AlignButton::Box);
    QPushButton* goTo = button(AlignButton::GoTo);
    // The frame's caption stands above its border here: the buttons in the frame start
    // below it, and the frame and the panel grow by what that adds.
    const double top = std::max(kAlignButtonTop, pixelsToTwipsY(m_frmRefPoint->fontMetrics().height() + 8));
    // With a caption that needs 300 twips, top is 300 and grown is 60, so the horizontal panel
    // becomes 915 high instead of 855. A caption needing 240 or less adds nothing.
    const double grown = top - kAlignButtonTop;
    if (m_orientation == 0) {
        resize(twipsToPixelsX(kAlignHorizontalWidth), twipsToPixelsY(kAlignHorizontalHeight + grown));
        // The frame starts at 5800 - 120 - 4005 = 1675, clear of Align, which ends at 120 + 1215 =
        // 1335.
        place(m_frmRefPoint, kAlignHorizontalWidth - kAlignEdge - kAlignHorizontalFrameWidth, 0,
              kAlignHorizontalFrameWidth, kAlignHorizontalFrameHeight + grown);
        place(align, kAlignEdge, top, kAlignButtonWidth, kAlignButtonHeight);
        place(twoPt, kAlignEdge, top, kAlignButtonWidth, kAlignButtonHeight);
        // Inside the frame 2Pt ends at 1335, Box runs from 1455 to 2550 and Go To from 2670 to
        // 3885, which leaves the 120 edge before the frame's 4005.
        place(box, kAlignButtonWidth + 2 * kAlignEdge, top, kAlignBoxWidth, kAlignButtonHeight);
        place(goTo, kAlignButtonWidth + 3 * kAlignEdge + kAlignBoxWidth, top, kAlignButtonWidth, kAlignButtonHeight);
    } else if (m_orientation == 1) {
        // Upright: Box over Go To in the frame (the tray's panel, where Align and 2Pt are
        // hidden); the frame is widened where its caption needs more than the buttons.
        const double caption =
            pixelsToTwipsX(m_frmRefPoint->fontMetrics().horizontalAdvance(m_frmRefPoint->title()) + 16);
        // The buttons need 1095 + 240 = 1335 twips; a wider caption sets the width instead, while
        // the buttons keep their size.
        const double frameWidth = std::max(kAlignBoxWidth + 2 * kAlignEdge, caption);
        resize(twipsToPixelsX(frameWidth + 2 * kAlignEdge), twipsToPixelsY(kAlignVerticalHeight + grown));
        place(m_frmRefPoint, kAlignEdge, 0, frameWidth, kAlignVerticalHeight + grown - kAlignEdge);
        place(box, kAlignEdge, top, kAlignBoxWidth, kAlignButtonHeight);
        // With top at 240, Go To starts at 735 and ends at 1110, inside a frame 1230 high.
        place(goTo, kAlignEdge, top + kAlignButtonHeight + kAlignEdge, kAlignBoxWidth, kAlignButtonHeight);
    }
    m_arranging = false;
}

}  // namespace telvaro
