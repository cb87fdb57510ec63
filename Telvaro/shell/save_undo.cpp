/*
 * Builds two small composite controls, a Save/Undo button pair and a label that fills its area.
 * Clicks on the pair become signals to the host, after which the buttons go disabled until the
 * host calls SetButtonsEnable. Both controls pass setAllEnabled to EnableAllControls, which works
 * on their named children and leaves the control's own state alone.
 */
#include "save_undo.h"

#include "forms.h"
#include "shell_helpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace telvaro {

namespace {

constexpr double kPairWidth = 1695;
constexpr double kPairHeight = 1350;

QRect twips(double left, double top, double width, double height)
{
    return QRect(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

}  // namespace

SaveUndoControl::SaveUndoControl(QWidget* parent) : QWidget(parent)
{
    setObjectName("ctlSaveUndo");
    markUserControl(this);
    m_frame = new QGroupBox(this);
    // The object names matter beyond lookup: EnableAllControls does not switch a child without
    // one.
    m_frame->setObjectName("frButtons");
    m_save = new QPushButton("Save", m_frame);
    m_save->setObjectName("cmdSave");
    m_undo = new QPushButton("Undo", m_frame);
    m_undo->setObjectName("cmdUndo");
    connect(m_save, &QPushButton::clicked, this, [this] {
        // cancel is a local read right after the signal, so the host's slot must run directly,
        // within the emit; a queued one would come too late.
        bool cancel = false;
        emit Save(cancel);
        if (!cancel) SetButtonsEnable(false);
    });
    connect(m_undo, &QPushButton::clicked, this, [this] {
        emit Undo();
        SetButtonsEnable(false);
    });
    layoutPair();
}

void SaveUndoControl::SetButtonsEnable(bool IsEnable)
{
    setControlEnabled(m_save, IsEnable);
    setControlEnabled(m_undo, IsEnable);
}

bool SaveUndoControl::IsSaveEnabled() const
{
    return controlEnabled(m_save);
}

void SaveUndoControl::setAllEnabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

void SaveUndoControl::layoutPair()
{
    // Runs again from resizeEvent; the fixed size is the same each time, so this does not set off
    // further resizing. At 15 twips to the pixel the pair is 113 x 90 pixels. The frame leaves 120
    // twips free at the right (1695 - 120 - 1455) and below.
    setFixedSize(twips(0, 0, kPairWidth, kPairHeight).size());
    m_frame->setGeometry(twips(120, 0, 1455, 1230));
    m_save->setGeometry(twips(120, 240, 1215, 375));
    m_undo->setGeometry(twips(120, 720, 1215, 375));
}

void SaveUndoControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPair();
}

CtlLabel::CtlLabel(QWidget* parent) : QWidget(parent)
{
    setObjectName("ctlLabel");
    markUserControl(this);
    m_label = new QLabel("Label", this);
    m_label->setObjectName("Label1");
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_label->setStyleSheet("color: red");
    QFont font = m_label->font();
    font.setPointSizeF(13.5);
    m_label->setFont(font);
    // Only the control is sized here; the label gets its geometry in resizeEvent, which Qt
    // delivers before a hidden widget is first shown.
    resize(twipsToPixelsX(3615), twipsToPixelsY(1260));
}

QString CtlLabel::Caption() const
{
    return m_label->text();
}

void CtlLabel::setCaption(const QString& caption)
{
    m_label->setText(caption);
}

void CtlLabel::setAllEnabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

void CtlLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_label->setGeometry(0, 0, width(), height());
}

}  // namespace telvaro
