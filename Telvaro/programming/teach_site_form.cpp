/*
 * Shows the eight site buttons, the Add and Remove menus and the Save/Undo pair, and turns clicks
 * into signals for the page. Button states set through the identifiers and the wizard calls run
 * through m_rules, which calls back into buttonEnabled and setButtonEnabled here. Add and Remove
 * only open a menu, whose entries raise the requests; "Remove Selected" first has the site list
 * checked for unsaved changes. ArrangeControls derives the layout from the caption widths and sets
 * the panel's own size.
 */
#include "programming/teach_site_form.h"

#include "shell/custom_msgbox_form.h"
#include "shell/forms.h"
#include "shell/save_undo.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QAction>
#include <QCursor>
#include <QFrame>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

namespace telvaro {

namespace {

// Places, twips. The buttons stand in two rows of four columns; a column is as wide as
// its wider caption needs, at least its designed width.
constexpr double kFrameLeft = 120;
constexpr double kGap = 105;
constexpr double kRowTop[2] = {240, 720};
constexpr double kButtonHeight = 375;
constexpr double kColumnWidth[4] = {735, 855, 975, 615};
constexpr double kPanelHeight = 1350;
constexpr int32_t kMbOkExclamation = 48;

// The button of each column and row.
constexpr TeachSiteButton kGrid[4][2] = {{TeachSiteButton::Add, TeachSiteButton::Teach},
                                         {TeachSiteButton::Remove, TeachSiteButton::Verify},
                                         {TeachSiteButton::Enable, TeachSiteButton::Disable},
                                         {TeachSiteButton::Invert, TeachSiteButton::GoTo}};

// The work area of the main window, owner of the panel's message; the top window without it.
QWidget* messageOwner(QWidget* from)
{
    // The search starts with the widget itself, which must not be null.
    for (QWidget* w = from; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("frmWorkArea")) return w;
    return from->window();
}

}  // namespace

// m_rules receives *this before the buttons exist. That works because its constructor only stores
// the reference; buttons are read or set in later calls.
ctlTeachSiteNew::ctlTeachSiteNew(QWidget* parent) : QWidget(parent), m_rules(*this)
{
    markUserControl(this);
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("frameTeachSite"));
    m_frame->setFrameShape(QFrame::StyledPanel);
    // The index is the enumerator's value, so the captions, the names and m_buttons must all keep
    // the order of TeachSiteButton.
    for (int i = 0; i < kTeachSiteButtonCount; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kTeachSiteButtonCaptions[size_t(i)]), m_frame);
        b->setObjectName(QString::fromUtf8(kTeachSiteButtonNames[size_t(i)]));
        m_buttons[size_t(i)] = b;
    }
    m_saveUndo = new SaveUndoControl(this);

    m_mnuAdd = new QMenu(QStringLiteral("Add"), this);
    m_mnuAdd->setObjectName(QStringLiteral("mnuAdd"));
    QAction* before = m_mnuAdd->addAction(QStringLiteral("Insert Before"));
    before->setObjectName(QStringLiteral("mnuBefore"));
    QAction* after = m_mnuAdd->addAction(QStringLiteral("Insert After"));
    after->setObjectName(QStringLiteral("mnuAfter"));
    m_mnuRemove = new QMenu(QStringLiteral("Remove"), this);
    m_mnuRemove->setObjectName(QStringLiteral("mnuRemove"));
    QAction* removeSite = m_mnuRemove->addAction(QStringLiteral("Remove Selected"));
    removeSite->setObjectName(QStringLiteral("mnuRemoveSite"));
    QAction* removeAll = m_mnuRemove->addAction(QStringLiteral("Remove All"));
    removeAll->setObjectName(QStringLiteral("mnuRemoveAll"));

    // Connects a signal to a body run under guardSlot. The call name is kept as a bare pointer, so
    // it must outlive the connection, as string literals do. With this as context, the connection
    // ends with the panel.
    const auto on = [this](auto* sender, auto signal, const char* call, auto body) {
        connect(sender, signal, this, [this, call, body] { guardSlot(this, call, body); });
    };
    // popup returns at once, unlike exec; the user's choice arrives later through the triggered
    // signals of the menu's actions.
    on(button(TeachSiteButton::Add), &QPushButton::clicked, "cmdAdd_Click",
       [this] { m_mnuAdd->popup(QCursor::pos()); });
    on(button(TeachSiteButton::Remove), &QPushButton::clicked, "cmdRemove_Click",
       [this] { m_mnuRemove->popup(QCursor::pos()); });
    on(before, &QAction::triggered, "mnuBefore_Click", [this] { insertSite(kSiteInsertBefore); });
    on(after, &QAction::triggered, "mnuAfter_Click", [this] { insertSite(kSiteInsertAfter); });
    on(removeSite, &QAction::triggered, "mnuRemoveSite_Click", [this] { removeSelected(); });
    on(removeAll, &QAction::triggered, "mnuRemoveAll_Click", [this] { emit RemoveAllSites(); });
    on(button(TeachSiteButton::Teach), &QPushButton::clicked, "cmdTeach_Click", [this] { emit TeachSiteRequest(); });
    on(button(TeachSiteButton::Verify), &QPushButton::clicked, "cmdVerify_Click",
       [this] { emit VerifySitesRequest(); });
    on(button(TeachSiteButton::GoTo), &QPushButton::clicked, "cmdGoTo_Click", [this] { emit MoveTo(); });
    on(button(TeachSiteButton::Enable), &QPushButton::clicked, "cmdEnable_Click", [this] {
        bool enable = true, cancel = false;
        emit SetAllSitesEnable(enable, cancel);
    });
    on(button(TeachSiteButton::Disable), &QPushButton::clicked, "cmdDisable_Click", [this] {
        bool enable = false, cancel = false;
        emit SetAllSitesEnable(enable, cancel);
    });
    on(button(TeachSiteButton::Invert), &QPushButton::clicked, "cmdInvert_Click", [this] {
        bool cancel = false;
        emit InvertSites(cancel);
    });
    // The pair disables itself afterwards unless the handler cancels the save.
    connect(m_saveUndo, &SaveUndoControl::Save, this, [this](bool& cancel) {
        guardSlot(this, "ctlSaveUndo_Save", [&] { emit OkButtonPressed(cancel); });
    });
    connect(m_saveUndo, &SaveUndoControl::Undo, this,
            [this] { guardSlot(this, "ctlSaveUndo_Undo", [&] { emit CancelButtonPressed(); }); });
    // Comes last because it measures the buttons and the pair, which must all exist by now.
    ArrangeControls();
}

bool ctlTeachSiteNew::buttonEnabled(TeachSiteButton b) const
{
    // This and setButtonEnabled are what m_rules calls to reach the real buttons; neither looks at
    // the wizard lock.
    return controlEnabled(button(b));
}

void ctlTeachSiteNew::setButtonEnabled(TeachSiteButton b, bool enabled)
{
    setControlEnabled(button(b), enabled);
}

// Shared by "Insert Before" and "Insert After", which differ only in the place passed on to the
// handler. Add is no wizard button, so setting it without m_rules has the same effect even during
// a lock.
void ctlTeachSiteNew::insertSite(int32_t place)
{
    // Add stays disabled until the page commits or drops the new row.
    setControlEnabled(button(TeachSiteButton::Add), false);
    // Raised after Add is disabled, so a handler that enables Add again at once has the last word.
    emit AddNewSiteRequest(place);
}

void ctlTeachSiteNew::removeSelected()
{
    // The list is fetched at each click, so the check concerns the object edited at that moment.
    // Without a provider the pointer is null, and removeSelectedAction lets the request go on.
    comrt::ComPtr<ISiteParams> sites = m_sites ? m_sites() : comrt::ComPtr<ISiteParams>();
    if (removeSelectedAction(sites.get()) == RemoveSelectedAction::AskSaveFirst) {
        ShowMessage(QString::fromUtf8(kPleaseSaveFirst), kMbOkExclamation, QString(), messageOwner(this));
        return;
    }
    emit RemoveSiteRequest();
}

void ctlTeachSiteNew::EnableButtons()
{
    m_rules.EnableButtons();
}

void ctlTeachSiteNew::DisableButtons()
{
    m_rules.DisableButtons();
}

bool ctlTeachSiteNew::IsButtonEnabled(int32_t btnID) const
{
    return m_rules.IsButtonEnabled(btnID);
}

void ctlTeachSiteNew::SetButtonEnabled(int32_t btnID, bool Enabled)
{
    m_rules.SetButtonEnabled(btnID, Enabled);
}

void ctlTeachSiteNew::SetUndoSaveEnabled(bool IsEnable)
{
    // The pair is outside the wizard lock, which covers only Teach, Verify and GoTo, so this takes
    // effect at once.
    m_saveUndo->SetButtonsEnable(IsEnable);
}

void ctlTeachSiteNew::SetWizardsButtonsEnabled(bool bEnabled)
{
    m_rules.SetWizardsButtonsEnabled(bEnabled);
}

void ctlTeachSiteNew::SetAllButtonsStatusToTS(bool bval)
{
    m_rules.SetAllButtonsStatusToTS(bval);
}

void ctlTeachSiteNew::Enabled(bool val)
{
    EnableAllControls(this, val);
}

QList<QWidget*> ctlTeachSiteNew::Controls() const
{
    // Lists the frame, the buttons in enumerator order and the pair; the two menus are left out.
    // The widgets still belong to the panel.
    QList<QWidget*> list{m_frame};
    for (QPushButton* b : m_buttons)
        list.append(b);
    list.append(m_saveUndo);
    return list;
}

void ctlTeachSiteNew::resizeEvent(QResizeEvent*)
{
    // ArrangeControls resizes the panel, which can bring control back here; the flag stops that
    // recursion. A size set from outside is replaced by the panel's own.
    if (!m_arranging) ArrangeControls();
}

void ctlTeachSiteNew::ArrangeControls()
{
    // The panel keeps its own size: the frame holds the two rows of buttons, the pair stands
    // right of it.
    m_arranging = true;
    // Left edge of the current column in twips, counted inside the frame, as the buttons are its
    // children.
    double left = kFrameLeft;
    for (int column = 0; column < 4; ++column) {
        double width = kColumnWidth[column];
        for (TeachSiteButton b : kGrid[column]) {
            QPushButton* w = button(b);
            // The 16 is pixels of room around the caption, so it is added before the conversion to
            // twips. The wider of the two captions decides, and a long one widens the column
            // instead of being cut off.
            width = std::max(width, pixelsToTwipsX(w->fontMetrics().horizontalAdvance(w->text()) + 16));
        }
        // Placed in a second pass, because the column's width is known only after both captions
        // are measured; both buttons then get the same width.
        for (int row = 0; row < 2; ++row)
            button(kGrid[column][row])
                ->setGeometry(twipsToPixelsX(left), twipsToPixelsY(kRowTop[row]), twipsToPixelsX(width),
                              twipsToPixelsY(kButtonHeight));
        left += width + kGap;
    }
    // Takes back the gap after the last column and adds a right margin equal to the left one. At
    // the designed widths the columns start at 120, 960, 1920 and 3000, left ends at 3720, and the
    // frame is 3720 - 105 + 120 = 3735 wide.
    const double frameWidth = left - kGap + kFrameLeft;
    const double pairWidth = pixelsToTwipsX(m_saveUndo->width());
    // The frame is 1350 - 120 = 1230 high; the second row ends at 720 + 375 = 1095, which leaves
    // 135 below it.
    m_frame->setGeometry(twipsToPixelsX(kFrameLeft), 0, twipsToPixelsX(frameWidth),
                         twipsToPixelsY(kPanelHeight - 120));
    // The pair is only moved and keeps its own width. With a frame of 3735 it starts at 120 + 3735
    // = 3855, directly at the frame's right edge.
    m_saveUndo->move(twipsToPixelsX(kFrameLeft + frameWidth), 0);
    resize(twipsToPixelsX(kFrameLeft + frameWidth + pairWidth), twipsToPixelsY(kPanelHeight));
    // Cleared only after resize, since a visible widget gets its resize event during that call.
    m_arranging = false;
}

}  // namespace telvaro
