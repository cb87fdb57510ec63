/*
 * Puts each question either to the user through a Qt dialog or to the DialogScript in m_script,
 * which is tested before a Qt dialog opens. On the scripted path the call is packed into a
 * Question and given to DialogScript::take, which records it and hands back the front expectation
 * if it fits; otherwise the caller returns its own cancelled or cautious result. A DialogScript
 * installs itself in the one service that dialogs() returns and puts the previous script back when
 * destroyed, so nested scripts must end in reverse order.
 */
#include "dialog_service.h"

#include "win/paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace telvaro {

namespace {

QString kindName(QuestionKind kind)
{
    switch (kind) {
    case QuestionKind::Message: return QStringLiteral("message box");
    case QuestionKind::Input: return QStringLiteral("input box");
    case QuestionKind::OpenFile: return QStringLiteral("open-file dialog");
    case QuestionKind::SaveFile: return QStringLiteral("save-file dialog");
    case QuestionKind::Folder: return QStringLiteral("folder dialog");
    case QuestionKind::Dialog: return QStringLiteral("dialog");
    }
    return {};
}

bool isFileKind(QuestionKind kind)
{
    return kind == QuestionKind::OpenFile || kind == QuestionKind::SaveFile || kind == QuestionKind::Folder;
}

QMessageBox::Icon qtIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QString standardCaption(MsgAnswer answer)
{
    switch (answer) {
    case MsgAnswer::Ok: return QStringLiteral("OK");
    case MsgAnswer::Cancel: return QStringLiteral("Cancel");
    case MsgAnswer::Abort: return QStringLiteral("&Abort");
    case MsgAnswer::Retry: return QStringLiteral("&Retry");
    case MsgAnswer::Ignore: return QStringLiteral("&Ignore");
    case MsgAnswer::Yes: return QStringLiteral("&Yes");
    case MsgAnswer::No: return QStringLiteral("&No");
    }
    return {};
}

// Roles steer where the platform's layout places a button. They do not decide the answer, which
// message() finds by comparing button pointers.
QMessageBox::ButtonRole roleOf(MsgAnswer answer)
{
    switch (answer) {
    case MsgAnswer::Ok: return QMessageBox::AcceptRole;
    case MsgAnswer::Cancel: return QMessageBox::RejectRole;
    case MsgAnswer::Abort: return QMessageBox::RejectRole;
    case MsgAnswer::Retry: return QMessageBox::AcceptRole;
    case MsgAnswer::Ignore: return QMessageBox::AcceptRole;
    case MsgAnswer::Yes: return QMessageBox::YesRole;
    case MsgAnswer::No: return QMessageBox::NoRole;
    }
    return QMessageBox::AcceptRole;
}

}  // namespace

// The order matters: message() applies buttonCaptions and defaultButton by position in this list.
std::vector<MsgAnswer> answersOf(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::OkOnly: return {MsgAnswer::Ok};
    case MsgButtons::OkCancel: return {MsgAnswer::Ok, MsgAnswer::Cancel};
    case MsgButtons::AbortRetryIgnore: return {MsgAnswer::Abort, MsgAnswer::Retry, MsgAnswer::Ignore};
    case MsgButtons::YesNoCancel: return {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Cancel};
    case MsgButtons::YesNo: return {MsgAnswer::Yes, MsgAnswer::No};
    case MsgButtons::RetryCancel: return {MsgAnswer::Retry, MsgAnswer::Cancel};
    }
    return {MsgAnswer::Ok};
}

// The first loop runs to its end before No is considered, so YesNoCancel gives Cancel although No
// comes earlier. AbortRetryIgnore has neither and gives Abort.
MsgAnswer cautiousAnswer(MsgButtons buttons)
{
    const auto answers = answersOf(buttons);
    for (MsgAnswer a : answers)
        if (a == MsgAnswer::Cancel) return a;
    for (MsgAnswer a : answers)
        if (a == MsgAnswer::No) return a;
    return answers.front();
}

DialogService& dialogs()
{
    // Built on the first call, so a script or form can use it without any set-up order.
    static DialogService service;
    return service;
}

MessageResult DialogService::message(const MessageRequest& request)
{
    const QString title = request.title.isEmpty() ? m_programTitle : request.title;
    if (m_script) {
        Question q;
        q.kind = QuestionKind::Message;
        q.title = title;
        q.text = request.text;
        q.buttons = request.buttons;
        q.icon = request.icon;
        q.buttonCaptions = request.buttonCaptions;
        q.checkBoxText = request.checkBoxText;
        auto e = m_script->take(q);
        if (!e) return {cautiousAnswer(request.buttons), request.checked};
        // The script's check state counts just when the request has a check box; otherwise the
        // caller's value comes back unchanged, as on the Qt path below.
        return {e->answer, request.checkBoxText.isEmpty() ? request.checked : e->checked};
    }

    QMessageBox box(qtIcon(request.icon), title, request.text, QMessageBox::NoButton, request.parent);
    const auto answers = answersOf(request.buttons);
    // Kept index for index with answers, so that the default button, the Escape button and the
    // clicked button can be mapped between the two.
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < answers.size(); ++i) {
        // The caption list may be shorter than the button list: {"Save"} on a YesNo box gives
        // "Save" and "&No".
        const QString caption = i < static_cast<size_t>(request.buttonCaptions.size()) && !request.buttonCaptions[int(i)].isEmpty()
                                    ? request.buttonCaptions[int(i)]
                                    : standardCaption(answers[i]);
        buttons.push_back(box.addButton(caption, roleOf(answers[i])));
    }
    // An index outside the buttons is ignored and leaves the default to Qt; messageRequest can
    // produce 3, which no box here has.
    if (request.defaultButton >= 0 && static_cast<size_t>(request.defaultButton) < buttons.size())
        box.setDefaultButton(static_cast<QPushButton*>(buttons[request.defaultButton]));
    // Escape closes with the cautious answer.
    const MsgAnswer cautious = cautiousAnswer(request.buttons);
    for (size_t i = 0; i < answers.size(); ++i)
        if (answers[i] == cautious) box.setEscapeButton(buttons[i]);
    QCheckBox* check = nullptr;
    if (!request.checkBoxText.isEmpty()) {
        // The box owns the check box, so it is not deleted here and its state must be read before
        // box goes out of scope.
        check = new QCheckBox(request.checkBoxText, &box);
        check->setChecked(request.checked);
        box.setCheckBox(check);
    }
    box.exec();
    // Starts from the cautious answer, which stands if the clicked button matches none of those
    // added above.
    MessageResult result{cautious, check ? check->isChecked() : request.checked};
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) result.answer = answers[i];
    return result;
}

MsgAnswer DialogService::message(const QString& text, MsgButtons buttons, const QString& title, MsgIcon icon,
                                 QWidget* parent)
{
    MessageRequest r;
    r.text = text;
    r.title = title;
    r.buttons = buttons;
    r.icon = icon;
    r.parent = parent;
    return message(r).answer;
}

std::optional<QString> DialogService::inputText(const QString& prompt, const QString& title,
                                                const QString& defaultText, QWidget* parent)
{
    const QString t = title.isEmpty() ? m_programTitle : title;
    if (m_script) {
        Question q;
        q.kind = QuestionKind::Input;
        q.title = t;
        q.text = prompt;
        q.defaultText = defaultText;
        auto e = m_script->take(q);
        if (!e) return std::nullopt;
        // An expectation holding nullopt plays a cancelled input, while one holding an empty
        // string plays an accepted empty line.
        return e->text;
    }
    bool ok = false;
    QString text = QInputDialog::getText(parent, t, prompt, QLineEdit::Normal, defaultText, &ok);
    // The flag is what separates Cancel from an accepted empty line, since the text is empty in
    // both cases.
    if (!ok) return std::nullopt;
    return text;
}

namespace {

// A file or folder dialog without a start of its own opens in the data root, where the
// machine keeps its files.
QString startOrDataRoot(const QString& startPath)
{
    return startPath.isEmpty() ? QString::fromStdString(win::dataRoot().string()) : startPath;
}

}  // namespace

// Needs an installed script, as m_script is used without a test; the callers check it first. The
// filter travels as the question's text, so an expectation can match on the filter or on the
// title. An unmatched question and an empty scripted path both come back as an empty string, the
// same as a cancelled dialog.
QString DialogService::scriptedFile(QuestionKind kind, const QString& title, const QString& startPath,
                                    const QString& filter)
{
    Question q;
    q.kind = kind;
    q.title = title;
    q.text = filter;
    q.defaultText = startPath;
    auto e = m_script->take(q);
    return e && e->text ? *e->text : QString();
}

QString DialogService::openFileName(const QString& title, const QString& given, const QString& filter,
                                    QWidget* parent)
{
    const QString startPath = startOrDataRoot(given);
    if (m_script) return scriptedFile(QuestionKind::OpenFile, title, startPath, filter);
    return QFileDialog::getOpenFileName(parent, title, startPath, filter);
}

QString DialogService::saveFileName(const QString& title, const QString& given, const QString& filter,
                                    QWidget* parent, bool confirmOverwrite)
{
    const QString startPath = startOrDataRoot(given);
    // The script is not told of confirmOverwrite, so a scripted path is returned without an
    // overwrite question.
    if (m_script) return scriptedFile(QuestionKind::SaveFile, title, startPath, filter);
    const QFileDialog::Options options = confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
    return QFileDialog::getSaveFileName(parent, title, startPath, filter, nullptr, options);
}

QString DialogService::folderName(const QString& title, const QString& given, QWidget* parent)
{
    const QString startPath = startOrDataRoot(given);
    if (m_script) return scriptedFile(QuestionKind::Folder, title, startPath, {});
    return QFileDialog::getExistingDirectory(parent, title, startPath);
}

int DialogService::execDialog(QDialog& dialog)
{
    if (m_script) {
        Question q;
        q.kind = QuestionKind::Dialog;
        q.title = dialog.windowTitle();
        q.text = dialog.objectName();
        auto e = m_script->take(q);
        // Without an action nobody could operate the dialog, so it counts as rejected and is never
        // shown.
        if (!e || !e->action) return QDialog::Rejected;
        dialog.show();
        // The action runs to its end here on the visible dialog, with no exec() loop around it.
        // Its return value is also stored with setResult, so that dialog.result() agrees with what
        // the caller receives.
        const int result = e->action(dialog);
        dialog.hide();
        dialog.setResult(result);
        return result;
    }
    return dialog.exec();
}

DialogScript::DialogScript(FailureHandler onFailure) : m_onFailure(std::move(onFailure))
{
    // Remembers the script installed so far as a plain pointer, so that one must outlive this
    // object.
    m_outer = dialogs().m_script;
    dialogs().m_script = this;
}

DialogScript::~DialogScript()
{
    if (dialogs().m_script == this) dialogs().m_script = m_outer;
}

DialogScript& DialogScript::expectMessage(const QString& key, MsgAnswer answer, bool checked)
{
    m_expected.push_back({QuestionKind::Message, key, answer, checked, std::nullopt, {}});
    return *this;
}

DialogScript& DialogScript::expectInput(const QString& key, std::optional<QString> answer)
{
    m_expected.push_back({QuestionKind::Input, key, MsgAnswer::Ok, false, std::move(answer), {}});
    return *this;
}

DialogScript& DialogScript::expectFile(const QString& key, const QString& path)
{
    // OpenFile stands for all three file kinds here; take() lets it match save and folder
    // questions too.
    m_expected.push_back({QuestionKind::OpenFile, key, MsgAnswer::Ok, false, path, {}});
    return *this;
}

DialogScript& DialogScript::expectDialog(const QString& key, DialogAction action)
{
    m_expected.push_back({QuestionKind::Dialog, key, MsgAnswer::Ok, false, std::nullopt, std::move(action)});
    return *this;
}

// Looks at the front expectation alone. A question that does not fit leaves the queue untouched,
// so the same expectation is tried again on the next question. Recording comes first, so asked()
// also holds the unexpected ones.
std::optional<DialogScript::Expected> DialogScript::take(const Question& q)
{
    m_asked.push_back(q);
    if (!m_expected.empty()) {
        const Expected& e = m_expected.front();
        const bool kindMatches = e.kind == q.kind || (e.kind == QuestionKind::OpenFile && isFileKind(q.kind));
        // Every string contains the empty string, so an empty key is barred from the contains
        // test; it matches just an empty text or title.
        const bool keyMatches = e.key == q.text || e.key == q.title || (!e.key.isEmpty() && q.text.contains(e.key));
        if (kindMatches && keyMatches) {
            // Copied before the erase, because e refers to the element being removed.
            Expected taken = m_expected.front();
            m_expected.erase(m_expected.begin());
            return taken;
        }
    }
    m_unexpected.push_back(q.text);
    // The three-argument arg() substitutes in one pass, so a "%1" inside the question's text is
    // not replaced again.
    QString message = QStringLiteral("unexpected %1 \"%2\" titled \"%3\"").arg(kindName(q.kind), q.text, q.title);
    if (!m_expected.empty()) message += QStringLiteral(" (expected \"%1\")").arg(m_expected.front().key);
    if (m_onFailure)
        m_onFailure(message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return std::nullopt;
}

}  // namespace telvaro
