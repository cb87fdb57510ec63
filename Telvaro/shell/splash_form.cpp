/*
 * Builds the splash and login window and turns its clicks into calls on FirmLogo. ShowFirmLogo
 * creates the form, fills it through Form_Load and shows it even if loading fails. OK verifies the
 * user, disables the controls under a wait cursor while the login runs, then hides the form before
 * the main window appears. The slots run inside guardSlot, and cmdOk_Click also catches errors
 * itself, because it has to undo the disabled state and the cursor first.
 */
#include "splash_form.h"

#include "error_box.h"
#include "forms.h"
#include "shell_helpers.h"
#include "slot_guard.h"
#include "splash.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace telvaro {

namespace {

QFont modelFont(int size)
{
    QFont font(QStringLiteral("Times New Roman"), size);
    font.setBold(true);
    font.setItalic(true);
    return font;
}

QLabel* modelLabel(const char* name, const QString& text, int size, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(modelFont(size));
    // palette() gives a constant reference, so the colour is changed in a copy and set back.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    return label;
}

}  // namespace

// Creates the widgets, lays them out and connects them. Several captions stay empty here and are
// filled by Form_Load; Cancel has its caption from the start, so it is readable even when loading
// fails.
FirmLogoForm::FirmLogoForm(FirmLogo& logic, QWidget* parent) : QWidget(parent), m_logic(logic)
{
    setObjectName(QStringLiteral("frmFirmLogo"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::Tool);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setScaledContents(true);
    // With this policy the picture's own size does not count in the layout: the label takes the
    // space left over and the scaled contents stretch to fill it.
    m_image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    const QFont arial(QStringLiteral("Arial"), 12);
    auto* lblUser = new QLabel(frame);
    lblUser->setObjectName(QStringLiteral("lblUser"));
    auto* lblPwd = new QLabel(frame);
    lblPwd->setObjectName(QStringLiteral("lblPwd"));
    m_users = new QComboBox(frame);
    m_users->setObjectName(QStringLiteral("cmbUsers"));
    m_users->setEditable(false);
    m_password = new QLineEdit(frame);
    m_password->setObjectName(QStringLiteral("txtPwd"));
    m_password->setEchoMode(QLineEdit::Password);
    // The casts give the list one element type; without them the braces mix three pointer types
    // and do not compile.
    for (QWidget* w : {static_cast<QWidget*>(lblUser), static_cast<QWidget*>(lblPwd), static_cast<QWidget*>(m_users),
                       static_cast<QWidget*>(m_password)})
        w->setFont(arial);
    m_init = new QCheckBox(frame);
    m_init->setObjectName(QStringLiteral("chkInit"));
    m_wafer = new QCheckBox(QStringLiteral("Init Wafer"), frame);
    m_wafer->setObjectName(QStringLiteral("chkWafer"));
    m_ok = new QPushButton(frame);
    m_ok->setObjectName(QStringLiteral("cmdOk"));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), frame);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Default buttons answer the keyboard only inside a QDialog, and this is a plain QWidget, so
    // Escape and Return need shortcuts of their own. click() does nothing on a disabled button, so
    // Escape has no effect while a login has the controls disabled.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { m_cancel->click(); });
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(enter, &QShortcut::activated, this, [this] { if (m_ok->isEnabled()) m_ok->click(); });

    auto* grid = new QGridLayout(frame);
    grid->addWidget(lblUser, 0, 0);
    grid->addWidget(m_users, 0, 1);
    grid->addWidget(lblPwd, 1, 0);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(m_init, 2, 1);
    grid->addWidget(m_wafer, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 4, 1);

    auto* label3 = modelLabel("Label3", QStringLiteral("Model"), 18, this);
    m_modelWord = modelLabel("Label2", QString(), 36, this);
    auto* label1 = modelLabel("Label1", QStringLiteral("version"), 18, this);
    m_version = modelLabel("lblMainVersion", QString(), 18, this);
    m_version->setAlignment(Qt::AlignCenter);
    // The four labels that setControlsEnabled turns back on after disabling the rest.
    m_labels[0] = m_version;
    m_labels[1] = label1;
    m_labels[2] = m_modelWord;
    m_labels[3] = label3;

    auto* model = new QHBoxLayout;
    model->addWidget(label3);
    model->addWidget(m_modelWord);
    model->addStretch();
    model->addWidget(label1);
    model->addWidget(m_version);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(model, 1);
    bottom->addWidget(frame);
    auto* layout = new QVBoxLayout(this);
    // The picture row has the stretch and takes the spare height; the row below keeps the height
    // its contents ask for.
    layout->addWidget(m_image, 1);
    layout->addLayout(bottom);

    // activated comes from a choice by the user, not from setCurrentIndex, so filling the list in
    // Form_Load does not clear the password or move the focus.
    connect(m_users, qOverload<int>(&QComboBox::activated), this,
            [this](int) { guardSlot(this, "cmbUsers_Click", [&] { cmbUsers_Click(); }); });
    connect(m_ok, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdOk_Click", [&] { cmdOk_Click(); }); });
    connect(m_cancel, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdCancel_Click", [&] { cmdCancel_Click(); }); });
}

// The geometry and the two ticks are set before the logic is called, so they hold even when that
// call throws.
void FirmLogoForm::Form_Load()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    m_init->setChecked(true);
    m_wafer->setChecked(false);
    const FirmLogo::Content content = m_logic.Form_Load();
    m_version->setText(QString::fromStdString(content.version));
    if (!content.picture.empty()) m_image->setPixmap(QPixmap(QString::fromStdString(content.picture)));

    QStringList users;
    for (const std::string& name : content.users) users << QString::fromStdString(name);
    // A sorted list, as the combo box keeps it.
    std::sort(users.begin(), users.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    m_users->clear();
    m_users->addItems(users);
    // Adding items to an empty list selects the first one; -1 undoes that, so the user name stays
    // empty until the operator picks one.
    m_users->setCurrentIndex(-1);

    // Both labels are found by the object names given in the constructor. The result is used
    // unchecked, so the names must stay the same in both places.
    findChild<QLabel*>(QStringLiteral("lblUser"))->setText(QStringLiteral("User:"));
    findChild<QLabel*>(QStringLiteral("lblPwd"))->setText(QStringLiteral("Password:"));
    m_init->setText(QStringLiteral("Init system"));
    m_ok->setText(QStringLiteral("OK"));
    m_modelWord->setText(QString::fromStdString(content.modelWord));
    // A hidden box stays unticked from above, so login then receives false for the wafer.
    m_wafer->setVisible(content.waferVisible);
}

void FirmLogoForm::cmbUsers_Click()
{
    m_password->clear();
    m_password->setFocus();
}

// Disabling covers OK and Cancel too, so neither can be clicked while cmdOk_Click lets events
// through.
void FirmLogoForm::setControlsEnabled(bool enabled)
{
    EnableAllControls(this, enabled);
    // The model and version labels never look greyed.
    if (!enabled)
        for (QLabel* label : m_labels) setControlEnabled(label, true);
}

void FirmLogoForm::cmdOk_Click()
{
    // True while the controls are disabled and the wait cursor is pushed; the handlers below undo
    // both only in that state.
    bool disabled = false;
    try {
        // The refusal box has already been shown by verify. The old password is selected, so
        // typing replaces it.
        if (!m_logic.verify(m_users->currentText().toStdString(), m_password->text().toStdString())) {
            m_password->selectAll();
            m_password->setFocus();
            return;
        }
        setControlsEnabled(false);
        disabled = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Lets the greyed controls and the cursor be painted before login holds up the event loop.
        QCoreApplication::processEvents();
        m_logic.login(m_init->isChecked(), m_wafer->isChecked());
        setControlsEnabled(true);
        QApplication::restoreOverrideCursor();
        // Cleared before the main window is shown, so an error there does not pop the override
        // cursor a second time.
        disabled = false;
        // Unloaded before the main window shows; hidden first, so the program never has
        // no window to run for.
        hide();
        m_logic.showMainFrame();
        // hide() does not set off WA_DeleteOnClose, so the deletion is asked for here. It is
        // deferred because this code still runs inside a click of the form's own button.
        if (testAttribute(Qt::WA_DeleteOnClose)) deleteLater();
    } catch (const RuntimeError& e) {
        if (disabled) {
            setControlsEnabled(true);
            QApplication::restoreOverrideCursor();
        }
        ShowError(e);
    } catch (...) {
        if (disabled) {
            setControlsEnabled(true);
            QApplication::restoreOverrideCursor();
        }
        reportCurrentException(this, "cmdOk_Click");
    }
}

void FirmLogoForm::cmdCancel_Click()
{
    // The server references are dropped while the event loop still runs; exit then makes it return
    // 0.
    m_logic.cancel();
    QCoreApplication::exit(0);
}

FirmLogoForm* ShowFirmLogo(FirmLogo& logic)
{
    // The pointer owns the form until it is shown; after release the form deletes itself on close.
    auto form = std::make_unique<FirmLogoForm>(logic);
    form->setAttribute(Qt::WA_DeleteOnClose);
    // A server that cannot be started is reported; the window still shows, so the
    // operator can leave with Cancel.
    guardSlot(form.get(), "Form_Load", [&] { form->Form_Load(); });
    form->show();
    return form.release();
}

FirmLogoForm* ShowFirmLogo()
{
    FirmLogo* logic = firmLogo();
    return logic ? ShowFirmLogo(*logic) : nullptr;
}

}  // namespace telvaro
