/*
 * Builds and shows the message box that layoutMessage describes, converting between its twips and
 * screen pixels. ShowMessage creates a MessageForm, prepare measures the prompt and places the
 * controls, and pressed records the caption hit and ends the box. A modal call waits and
 * translates that caption into an answer; a modeless call returns at once and the form deletes
 * itself when closed. prepare must run before the form is shown, because it creates the buttons.
 */
#include "custom_msgbox_form.h"

#include "custom_msgbox.h"
#include "dialog_service.h"
#include "forms.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

#include <climits>

namespace telvaro {

namespace {

// An empty or unknown key gives a null icon, which prepare turns into an empty picture.
QIcon standardIcon(const QString& key)
{
    QStyle* style = QApplication::style();
    if (key == QLatin1String("CRITICAL")) return style->standardIcon(QStyle::SP_MessageBoxCritical);
    if (key == QLatin1String("QUESTION")) return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    if (key == QLatin1String("EXCLAMATION")) return style->standardIcon(QStyle::SP_MessageBoxWarning);
    if (key == QLatin1String("INFORMATION")) return style->standardIcon(QStyle::SP_MessageBoxInformation);
    return {};
}

// The program's main window, which owns the modeless boxes; the active window before it
// exists.
QWidget* mainWindow()
{
    // Found by object name, so renaming the main window would change the owner of the modeless
    // boxes.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmMainFrame") && !w->parentWidget()) return w;
    return QApplication::activeWindow();
}

QRect pixels(const QRectF& twips)
{
    return QRect(twipsToPixelsX(twips.left()), twipsToPixelsY(twips.top()), twipsToPixelsX(twips.width()),
                 twipsToPixelsY(twips.height()));
}

}  // namespace

MessageForm::MessageForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMessage");
    setWindowTitle("Custom Message Box");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    m_icon = new QLabel(this);
    m_icon->setObjectName("imgIcon");
    m_label = new QLabel(this);
    m_label->setObjectName("lblMessage");
    // Must agree with the word wrap used for measuring in prepare, or the text would not fit its
    // label.
    m_label->setWordWrap(true);
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Null for an index out of range, which showEvent relies on.
QPushButton* MessageForm::button(int index) const
{
    return index >= 0 && index < buttonCount() ? m_buttons[size_t(index)] : nullptr;
}

void MessageForm::prepare(const QString& prompt, int32_t style, const QString& title, QWidget* owner,
                          std::optional<double> left, std::optional<double> top)
{
    const QFontMetrics metrics(m_label->font());
    MessageLayoutRequest request;
    request.style = style;
    // Captures by reference, which holds because layoutMessage calls it before prepare returns.
    request.measure = [&](double wrapTwips) {
        // Widths above 1e9 twips stand for no wrapping; INT_MAX / 4 leaves room for the rectangle
        // arithmetic. Narrow widths are kept at 1 pixel or more.
        const int wrap = wrapTwips > 1e9 ? INT_MAX / 4 : std::max(1, twipsToPixelsX(wrapTwips));
        const QRect r = metrics.boundingRect(QRect(0, 0, wrap, INT_MAX / 4), Qt::TextWordWrap, prompt);
        return QSizeF(pixelsToTwipsX(r.width()), pixelsToTwipsY(r.height()));
    };
    if (owner) {
        // Screen coordinates, since the resulting position goes to move() of a top-level window.
        const QPoint at = owner->mapToGlobal(QPoint(0, 0));
        request.owner = QRectF(pixelsToTwipsX(at.x()), pixelsToTwipsY(at.y()), pixelsToTwipsX(owner->width()),
                               pixelsToTwipsY(owner->height()));
    }
    request.left = left;
    request.top = top;
    const MessageLayout layout = layoutMessage(request);

    DefaultButton = int16_t(layout.defaultButton);
    m_iconKey = layout.icon;
    const QIcon icon = standardIcon(layout.icon);
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(twipsToPixelsX(kMessageIconSize)));
    m_icon->setGeometry(pixels(layout.iconRect));
    m_label->setText(prompt);
    m_label->setGeometry(pixels(layout.label));
    setWindowTitle(title);
    // Lets prepare run again on the same form with other captions. The buttons are deleted at
    // once, so it must not be called from one of their click handlers.
    for (QPushButton* b : m_buttons)
        delete b;
    m_buttons.clear();
    for (int k = 0; k < int(layout.captions.size()); ++k) {
        auto* b = new QPushButton(layout.captions[k], this);
        b->setObjectName(QStringLiteral("cmdResponse_%1").arg(k));
        b->setAutoDefault(false);
        b->setGeometry(pixels(QRectF(layout.buttons[size_t(k)], QSizeF(kMessageButtonWidth, kMessageButtonHeight))));
        // k is copied, so each button keeps its own index into m_buttons.
        connect(b, &QPushButton::clicked, this, [this, k] { pressed(k); });
        m_buttons.push_back(b);
    }
    // The layout's window holds 80 twips of borders across and 400 of caption bar and borders.
    setFixedSize(twipsToPixelsX(layout.window.width() - 80), twipsToPixelsY(layout.window.height() - 400));
    // Without an owner there is no position, and the window system chooses the place.
    if (layout.position) move(twipsToPixelsX(layout.position->x()), twipsToPixelsY(layout.position->y()));
}

void MessageForm::pressed(int index)
{
    // Stored before the box ends, because ShowMessage reads it after the dialog has returned.
    ButtonHit = m_buttons[size_t(index)]->text();
    agreeError();
    if (IsModeless) {
        m_label->clear();
        // With WA_DeleteOnClose this also schedules the form's deletion.
        close();
    } else {
        hide();
        // Ends the modal loop; the form itself belongs to ShowMessage's stack and is not deleted
        // here.
        done(QDialog::Accepted);
    }
}

void MessageForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is given at showing time, to the button the layout chose.
    if (QPushButton* b = button(DefaultButton)) b->setFocus();
}

void MessageForm::mousePressEvent(QMouseEvent* event)
{
    // Any free spot of the face drags the box.
    if (QWindow* window = windowHandle()) window->startSystemMove();
    event->accept();
}

int32_t ShowMessage(const QString& prompt, int32_t style, const QString& title, QWidget* owner,
                    std::optional<double> left, std::optional<double> top, bool modal)
{
    if (!modal) {
        // On the heap because it outlives this call; closing deletes it, or its parent does.
        auto* form = new MessageForm(mainWindow());
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->prepare(prompt, style, title, owner, left, top);
        // Set before showing, so that a press takes the closing branch.
        form->IsModeless = true;
        form->show();
        // No button has been pressed yet, so there is no answer to give.
        return 0;
    }
    MessageForm form(owner ? owner->window() : nullptr);
    form.prepare(prompt, style, title, owner, left, top);
    dialogs().execDialog(form);
    // If the box ended with no button pressed, ButtonHit matches no caption and the answer is 0.
    return messageAnswer(form.ButtonHit);
}

}  // namespace telvaro
