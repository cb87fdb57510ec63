/*
 * Builds the wizard tab's frame and the check list's page in code and answers WizardPanel's
 * requests by looking controls up by object name. Control flows both ways: a click runs the
 * matching WizardPanel handler inside guardSlot, and the panel calls back through
 * WizardPanelControls to set texts, places and visibility. The panel works in twips and the
 * widgets in pixels, so positions are converted on the way in and the frame's width on the way
 * back. The constructor registers the form with the panel last, once the controls it hands out
 * exist.
 */
#include "mainframe/wizard_panel_form.h"

#include "shell/custom_msgbox_form.h"
#include "shell/forms.h"
#include "shell/numeric_edit_filter.h"
#include "shell/slot_guard.h"
#include "widgets/scroll_text_box.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <string>

namespace telvaro {

namespace {

constexpr int kMbIconInformation = 64;

// Converts place and size separately, horizontal values by the X scale and vertical ones by the Y
// scale; at 15 twips a pixel a width of 1215 becomes 81 pixels.
QRect twipsRect(double left, double top, double width, double height)
{
    return QRect(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

QFont panelFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setBold(true);
    return font;
}

// The wizard's picture: a wand over a page, drawn once.
QPixmap wizardPicture(QSize size)
{
    QPixmap picture(size);
    picture.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(size.width() * 0.15, size.height() * 0.2, size.width() * 0.6, size.height() * 0.7));
    p.setPen(QPen(QColor(0x00, 0x00, 0x80), 3));
    p.drawLine(QPointF(size.width() * 0.3, size.height() * 0.8), QPointF(size.width() * 0.85, size.height() * 0.15));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xC0, 0x00));
    p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.15), size.width() * 0.07, size.width() * 0.07);
    return picture;
}

// The check mark of a check-list line.
QPixmap checkMark(QSize size)
{
    QPixmap mark(size);
    // Marks are 480 twips high but stand 360 apart, so neighbours overlap by 120; the transparent
    // ground keeps one label from covering the other's mark.
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x80, 0x00), 3));
    p.drawPolyline(QPolygonF({QPointF(size.width() * 0.2, size.height() * 0.5),
                              QPointF(size.width() * 0.45, size.height() * 0.75),
                              QPointF(size.width() * 0.8, size.height() * 0.25)}));
    return mark;
}

}  // namespace

WizardPanelForm::WizardPanelForm(WizardPanel& panel, QWidget* owner, QWidget* parent)
    : QFrame(parent), m_panel(panel), m_owner(owner)
{
    setObjectName(QStringLiteral("frWizard"));
    setFixedSize(twipsToPixelsX(kWizardFrameWidth), twipsToPixelsY(kWizardFrameHeight));
    const QFont font = panelFont();

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image3"));
    image->setGeometry(twipsRect(120, 240, 1500, 2055));
    image->setPixmap(wizardPicture(image->size()));
    image->setScaledContents(true);

    auto* name = new QLabel(this);
    name->setObjectName(QString::fromLatin1(kWizardName));
    // One line high, so the header stands clear of the text below it.
    name->setGeometry(twipsRect(1800, 240, 5535, 240));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(font);
    name->setStyleSheet(QStringLiteral("color: #000080;"));

    auto* text = new ScrollTextBox(QString::fromLatin1(kWizardTxtBox), this);
    // The text reaches down to 480 + 1335 = 1815 and so overlaps the input line, which starts at
    // 1560; placeText has to move or shorten it while the input shows.
    text->setGeometry(twipsRect(1680, 480, 5535, 1335));
    text->setCaption(QString());

    auto* inputCaption = new QLabel(this);
    inputCaption->setObjectName(QString::fromLatin1(kInputTextBoxCaption));
    inputCaption->setFont(font);
    inputCaption->setWordWrap(true);
    inputCaption->setGeometry(twipsRect(1800, 1560, 2370, 360));
    inputCaption->hide();

    m_input = new QLineEdit(this);
    m_input->setObjectName(QString::fromLatin1(kInputTextBox));
    m_input->setGeometry(twipsRect(4320, 1560, 1215, 360));
    m_input->setStyleSheet(QStringLiteral("background-color: palette(button);"));
    m_input->hide();
    // The panel's kind is read at each key, ahead of the numeric filter installed first.
    m_filter = new NumericEditFilter(m_input, PT_INTEGER);
    // Qt runs the filter installed last first, so this form's eventFilter sees a key before the
    // numeric filter does.
    m_input->installEventFilter(this);

    const double lefts[4] = {1800, 3480, 4800, 6120};
    void (WizardPanel::*clicks[4])() = {&WizardPanel::cmdCancel_Click, &WizardPanel::cmdBack_Click,
                                        &WizardPanel::cmdNext_Click, &WizardPanel::cmdFinish_Click};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(kWizardCaptions[i]), this);
        button->setObjectName(QString::fromLatin1(kWizardButtons[i]));
        button->setFont(font);
        button->setGeometry(twipsRect(lefts[i], 2040, kWizardButtonWidth, 375));
        button->hide();
        // The name is built here, for example "cmdNext_Click", and copied into the lambda, as the
        // local string is gone by the time of a click.
        const std::string call = std::string(kWizardButtons[i]) + "_Click";
        // The panel and the member are captured by value: GCC 12's vptr check misreads the
        // form's pointer when the inner lambda reaches the panel through it.
        connect(button, &QPushButton::clicked, this, [this, call, panel = &m_panel, click = clicks[i]] {
            guardSlot(this, call.c_str(), [panel, click] { (panel->*click)(); });
        });
    }

    // Created without a parent, as it belongs to another tab, so findChild on this form does not
    // reach it; widget() searches it separately.
    m_checkList = new QWidget;
    m_checkList->setObjectName(QStringLiteral("CheckListPage"));
    for (int i = 0; i < kCheckListLines; ++i) {
        const int row = i % 5;
        const bool left = i < 5;
        auto* mark = new QLabel(m_checkList);
        mark->setObjectName(QStringLiteral("CheckListV%1").arg(i));
        mark->setGeometry(twipsRect(left ? 240 : 4080, 480 + 360 * row, 480, 480));
        mark->setPixmap(checkMark(mark->size()));
        mark->hide();
        auto* line = new QLabel(m_checkList);
        line->setObjectName(QStringLiteral("CheckListText%1").arg(i));
        line->setFont(font);
        line->setGeometry(twipsRect(left ? 720 : 4560, 600 + 360 * row, 3135, 375));
        line->hide();
    }
    m_panel.setControls(this);
}

QWidget* WizardPanelForm::widget(std::string_view control) const
{
    const QString name = QString::fromUtf8(control.data(), qsizetype(control.size()));
    if (auto* w = findChild<QWidget*>(name)) return w;
    return m_checkList ? m_checkList->findChild<QWidget*>(name) : nullptr;
}

void WizardPanelForm::setVisible(std::string_view control, bool visible)
{
    if (QWidget* w = widget(control)) w->setVisible(visible);
}

// Reads the hidden flag rather than isVisible(), which would be false for controls whose tab is
// not in front. An unknown name counts as not visible.
bool WizardPanelForm::visible(std::string_view control)
{
    QWidget* w = widget(control);
    return w && !w->isHidden();
}

void WizardPanelForm::setEnabled(std::string_view control, bool enabled)
{
    if (QWidget* w = widget(control)) setControlEnabled(w, enabled);
}

// The widget's class decides how the text is set; an unknown name gives a null pointer, which
// fails the casts and changes nothing.
void WizardPanelForm::setCaption(std::string_view control, const QString& caption)
{
    QWidget* w = widget(control);
    if (auto* button = qobject_cast<QPushButton*>(w))
        button->setText(caption);
    else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(caption);
        if (control == kInputTextBoxCaption) label->adjustSize();  // sizes itself, 2370 wide
        if (control == kInputTextBoxCaption) label->setFixedWidth(twipsToPixelsX(2370));
        if (label->objectName().startsWith(QLatin1String("CheckListText")) &&
            label->objectName().mid(13).toInt() >= 5)
            label->adjustSize();
    } else if (auto* box = qobject_cast<ScrollTextBox*>(w))
        box->setCaption(caption);
}

QString WizardPanelForm::caption(std::string_view control)
{
    QWidget* w = widget(control);
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* box = qobject_cast<ScrollTextBox*>(w)) return box->Caption();
    return {};
}

QString WizardPanelForm::inputText()
{
    return m_input->text();
}

void WizardPanelForm::setInputText(const QString& text)
{
    m_input->setText(text);
}

void WizardPanelForm::focusInput()
{
    m_input->setFocus();
}

void WizardPanelForm::setLeft(std::string_view control, int twips)
{
    if (QWidget* w = widget(control)) w->move(twipsToPixelsX(twips), w->y());
}

void WizardPanelForm::placeText(int top, int height)
{
    if (QWidget* w = widget(kWizardTxtBox)) w->setGeometry(w->x(), twipsToPixelsY(top), w->width(), twipsToPixelsY(height));
}

int WizardPanelForm::frameWidth()
{
    return static_cast<int>(roundHalfEven(pixelsToTwipsX(width())));
}

void WizardPanelForm::showMessage(const QString& text)
{
    ShowMessage(text, kMbIconInformation, QString(), m_owner);
}

// Sets the numeric filter's kind from the panel's current page just before that filter judges the
// same key, so a page change needs no call to the form. The event itself is passed on, not
// consumed.
bool WizardPanelForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) m_filter->setKind(m_panel.inputType());
    return QFrame::eventFilter(watched, event);
}

}  // namespace telvaro
