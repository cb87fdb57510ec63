/*
 * Builds the matrix panel, adapts it to a matrix kind and hands the typed texts to takeMatrix when
 * "Teach Matrix" is clicked. Init comes before the panel is used for a kind: it stores the kind in
 * m_values, empties the boxes and lets the buttons follow the panel's size from then on.
 * cmdOK_Click fills m_values, shows a message on a refusal and otherwise emits MatrixAccepted,
 * whose handler can read the result through values().
 */
#include "programming/site_matrix_form.h"

#include "shell/dialog_service.h"
#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace telvaro {

namespace {

// Places, twips.
constexpr double kMatrixDesignWidth = 6795, kMatrixDesignHeight = 3885;
constexpr double kMatrixButtonWidth = 1215, kMatrixButtonHeight = 375;
constexpr double kMatrixBoxHeight = 375;

// Walks up the parents, starting with the widget itself, to the one named frmWorkArea; without a
// match the top-level window owns the message. The widget must not be null.
QWidget* matrixMessageOwner(QWidget* from)
{
    for (QWidget* w = from; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("frmWorkArea")) return w;
    return from->window();
}

}  // namespace

ctlMatrix::ctlMatrix(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    // The panel lies over the site grid: it paints its own background.
    setAutoFillBackground(true);
    // Labels, boxes and buttons are children of this frame, so it has to exist before label() and
    // box() are called.
    m_frame = new QGroupBox(this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    place(m_frame, 120, 120, 6495, 3615);
    label("Label1", "Single Cell Name:", 360, 480);
    m_cmbName = new QComboBox(m_frame);
    m_cmbName->setObjectName(QStringLiteral("cmbName"));
    place(m_cmbName, 2280, 360, 1815, 315);
    label("Label2", "Site Name Prefix:", 360, 960);
    m_txtPrefix = box("txtPrefix", 2280, 840, 1815);
    label("Label3", "Delta Z:", 360, 1440);
    m_txtDeltaZ = box("txtDeltaZ", 2280, 1320, 1815);
    m_label4 = label("Label4", "Matrix Rows:", 360, 1920);
    m_txtRows = box("txtRows", 1560, 1800, 1335);
    m_label5 = label("Label5", "Matrix Columns:", 360, 2400);
    m_txtCols = box("txtCols", 1560, 2280, 1335);
    m_label6 = label("Label6", "Y Index", 3360, 1920);
    m_txtYind = box("txtYind", 4560, 1800, 1335);
    m_label7 = label("Label7", "X Index:", 3360, 2400);
    m_txtXind = box("txtXind", 4560, 2280, 1335);
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel"), m_frame);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdOK = new QPushButton(QStringLiteral("Teach Matrix"), m_frame);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdOK_Click", [&] { cmdOK_Click(); }); });
    connect(m_cmdCancel, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdCancel_Click", [&] { emit MatrixCancelled(); }); });
    resize(twipsToPixelsX(kMatrixDesignWidth), twipsToPixelsY(kMatrixDesignHeight));
    place(m_cmdCancel, 3840, 3120, kMatrixButtonWidth, kMatrixButtonHeight);
    place(m_cmdOK, 5160, 3120, kMatrixButtonWidth, kMatrixButtonHeight);
}

QLabel* ctlMatrix::label(const char* name, const char* caption, double left, double top)
{
    auto* l = new QLabel(QString::fromUtf8(caption), m_frame);
    l->setObjectName(QString::fromUtf8(name));
    moveTo(l, left, top);
    l->adjustSize();
    return l;
}

QLineEdit* ctlMatrix::box(const char* name, double left, double top, double width)
{
    auto* e = new QLineEdit(m_frame);
    e->setObjectName(QString::fromUtf8(name));
    place(e, left, top, width, kMatrixBoxHeight);
    return e;
}

void ctlMatrix::Init(int32_t nMatrixType, const QStringList& scNames)
{
    m_bInitCalled = true;
    Resize();
    for (QLineEdit* e : {m_txtPrefix, m_txtDeltaZ, m_txtRows, m_txtCols, m_txtYind, m_txtXind})
        e->clear();
    // cmdOK_Click takes the kind from here. The other fields of m_values keep what the last click
    // stored.
    m_values.MatrixType = nMatrixType;
    const MatrixKindLayout layout = matrixKindLayout(nMatrixType);
    m_label4->setText(QString::fromUtf8(layout.rowsCaption));
    m_label5->setText(QString::fromUtf8(layout.colsCaption));
    // setText alone does not resize a label outside a layout, so both must be adjusted before
    // their widths are read below.
    m_label4->adjustSize();
    m_label5->adjustSize();
    // The labels size themselves to their captions: the rows' and columns' boxes stand
    // right of the wider one.
    const double boxLeft = std::max(1560.0, 360 + std::max(widthOf(m_label4), widthOf(m_label5)) + 120);
    // Captions up to 1080 twips wide leave the boxes at 1560; a caption of 1200 moves both to 360
    // + 1200 + 120 = 1680.
    moveTo(m_txtRows, boxLeft, 1800);
    moveTo(m_txtCols, boxLeft, 2280);
    // The list type is spelled out because labels and line edits have different pointer types,
    // from which none could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{m_label6, m_label7, m_txtXind, m_txtYind})
        w->setVisible(layout.indexBoxes);
    m_cmbName->clear();
    m_cmbName->addItems(scNames);
    // Qt selects the first item when items are added to an empty combo box, so the choice has to
    // be cleared after addItems.
    m_cmbName->setCurrentIndex(-1);
}

void ctlMatrix::Resize()
{
    // The frame now covers the whole panel, in place of the inset position the constructor gave
    // it.
    m_frame->setGeometry(0, 0, width(), height());
    const double frameWidth = widthOf(m_frame), frameHeight = heightOf(m_frame);
    const double top = frameHeight - 240 - kMatrixButtonHeight;
    // The buttons keep to the bottom right corner. In a frame of 6795 by 3885 twips, OK stands at
    // left 5340 and Cancel at 4005, both at top 3270, with 120 between them.
    place(m_cmdOK, frameWidth - kMatrixButtonWidth - 240, top, kMatrixButtonWidth, kMatrixButtonHeight);
    place(m_cmdCancel, frameWidth - 2 * kMatrixButtonWidth - 360, top, kMatrixButtonWidth, kMatrixButtonHeight);
}

void ctlMatrix::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Until the first Init the buttons keep the constructor's places; Init calls Resize itself and
    // so picks up any size set earlier.
    if (m_bInitCalled) Resize();
}

void ctlMatrix::Enabled(bool val)
{
    EnableAllControls(this, val);
}

void ctlMatrix::cmdOK_Click()
{
    // The order must match the members of MatrixBoxes: all seven are QString, so a swapped pair
    // would still compile.
    MatrixBoxes boxes{m_cmbName->currentIndex() >= 0 ? m_cmbName->currentText() : QString(),
                      m_txtPrefix->text(),
                      m_txtDeltaZ->text(),
                      m_txtRows->text(),
                      m_txtCols->text(),
                      m_txtXind->text(),
                      m_txtYind->text()};
    // m_values supplies the kind and receives the results. After a refusal it can hold a mix of
    // new and earlier values, so handlers should read it on MatrixAccepted.
    const MatrixTaken taken = takeMatrix(m_values.MatrixType, boxes, m_prefixUsed, m_values);
    switch (taken.outcome) {
    case MatrixOutcome::PrefixUsed:
        dialogs().message(QString::fromUtf8(kPrefixUsed), MsgButtons::OkOnly, QString(), MsgIcon::Exclamation,
                          matrixMessageOwner(this));
        // Only the prefix is emptied; the other boxes keep their texts for the next try.
        m_txtPrefix->clear();
        return;
    case MatrixOutcome::NotANumber:
        dialogs().message(QStringLiteral("Please, enter a number in \"%1\".").arg(taken.badBox), MsgButtons::OkOnly,
                          QString(), MsgIcon::Exclamation, matrixMessageOwner(this));
        return;
    case MatrixOutcome::Accepted:
        break;
    }
    emit MatrixAccepted();
}

}  // namespace telvaro
