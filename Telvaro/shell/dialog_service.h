#pragma once
// The one way the operator program asks the user anything modal: message boxes (title,
// text, buttons, icon, optionally renamed buttons and an added check box), a line of text,
// a file or folder choice, and other modal dialogs of the program. Forms never call
// QMessageBox, QInputDialog or QFileDialog themselves.
//
// In tests a DialogScript takes the questions instead of the user: a queue of expected
// questions, each matched by its text or its title and answered from the script, in
// order. A question the script does not expect is reported through the script's failure
// handler naming its text (the test kit turns that into a test failure) and answered with
// the cautious answer (Cancel, No, or the only button), so the code under test goes on.
//
//   // form code
//   if (telvaro::dialogs().message("Quit without saving?", telvaro::MsgButtons::YesNo,
//                                   "", telvaro::MsgIcon::Question) != telvaro::MsgAnswer::Yes)
//       return;
//
//   // test code
//   telvaro::DialogScript script;
//   script.expectMessage("Quit without saving?", telvaro::MsgAnswer::Yes);
//   ... click ...
//   EXPECT_TRUE(script.finished());

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace telvaro {

// Numbers as the forms runtime's message box constants.
enum class MsgButtons : int { OkOnly = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum class MsgIcon : int { None = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class MsgAnswer : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageRequest {
    QString text;
    QString title;  // empty: the program's title
    MsgButtons buttons = MsgButtons::OkOnly;
    MsgIcon icon = MsgIcon::None;
    int defaultButton = 0;      // 0 first, 1 second, 2 third button
    QStringList buttonCaptions;  // new captions of the buttons in order; empty keeps them
    QString checkBoxText;        // an added check box below the text; empty: none
    bool checked = false;        // the check box's state when shown
    QWidget* parent = nullptr;
};

struct MessageResult {
    MsgAnswer answer = MsgAnswer::Cancel;
    bool checked = false;  // the added check box's state when the box closed
};

enum class QuestionKind { Message, Input, OpenFile, SaveFile, Folder, Dialog };

// One question as it was asked (what a script sees and records).
struct Question {
    QuestionKind kind = QuestionKind::Message;
    QString title;
    QString text;  // the message, the input prompt, the file dialog's filter, a dialog's object name
    MsgButtons buttons = MsgButtons::OkOnly;
    MsgIcon icon = MsgIcon::None;
    QStringList buttonCaptions;
    QString checkBoxText;
    QString defaultText;  // the input's default, the file dialog's start folder or name
};

class DialogScript;

class DialogService {
public:
    // The program's title, used for boxes without a title of their own ("Telvaro").
    void setProgramTitle(const QString& title) { m_programTitle = title; }
    const QString& programTitle() const { return m_programTitle; }

    // A message box; the answer is the button pressed (Cancel when closed otherwise).
    MessageResult message(const MessageRequest& request);
    MsgAnswer message(const QString& text, MsgButtons buttons = MsgButtons::OkOnly, const QString& title = {},
                      MsgIcon icon = MsgIcon::None, QWidget* parent = nullptr);

    // A line of text; nullopt when cancelled.
    std::optional<QString> inputText(const QString& prompt, const QString& title = {},
                                     const QString& defaultText = {}, QWidget* parent = nullptr);

    // File and folder choices (filter as Qt's: "Logs (*.log)"); empty when cancelled. Without
    // a start path they open in the data root.
    QString openFileName(const QString& title, const QString& startPath = {}, const QString& filter = {},
                         QWidget* parent = nullptr);
    // confirmOverwrite false: an existing file is taken without asking.
    QString saveFileName(const QString& title, const QString& startPath = {}, const QString& filter = {},
                         QWidget* parent = nullptr, bool confirmOverwrite = true);
    QString folderName(const QString& title, const QString& startPath = {}, QWidget* parent = nullptr);

    // Runs a modal dialog of the program (QDialog::exec) and returns its result. Under a
    // script the dialog is matched by its window title or object name and the script's
    // action plays the user on it (the dialog is shown; the action returns the result).
    int execDialog(QDialog& dialog);

    // The script answering now, or null.
    DialogScript* script() const { return m_script; }

private:
    friend class DialogScript;
    QString scriptedFile(QuestionKind kind, const QString& title, const QString& startPath, const QString& filter);
    DialogScript* m_script = nullptr;
    QString m_programTitle = QStringLiteral("Telvaro");
};

// The program's one dialog service (GUI thread only).
DialogService& dialogs();

// Scripted answers for a scope: installs itself on construction and removes itself on
// destruction (scripts nest; the innermost answers). Expectations are consumed in order;
// a question matches the first expectation when the expectation's key equals the
// question's text or its title, or is contained in its text.
class DialogScript {
public:
    using FailureHandler = std::function<void(const QString& message)>;
    using DialogAction = std::function<int(QDialog& dialog)>;

    explicit DialogScript(FailureHandler onFailure = {});
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    DialogScript& expectMessage(const QString& key, MsgAnswer answer, bool checked = false);
    DialogScript& expectInput(const QString& key, std::optional<QString> answer);
    DialogScript& expectFile(const QString& key, const QString& path);  // open, save or folder; empty: cancel
    DialogScript& expectDialog(const QString& key, DialogAction action);

    // Every question asked while this script was installed, in order.
    const std::vector<Question>& asked() const { return m_asked; }
    // Expectations not yet met.
    size_t pending() const { return m_expected.size(); }
    bool finished() const { return m_expected.empty(); }
    // Texts of the questions nobody expected.
    const QStringList& unexpected() const { return m_unexpected; }

private:
    friend class DialogService;
    struct Expected {
        QuestionKind kind;
        QString key;
        MsgAnswer answer = MsgAnswer::Cancel;
        bool checked = false;
        std::optional<QString> text;
        DialogAction action;
    };
    // The expectation answering q, removed from the queue; nullopt (and a failure) when none.
    std::optional<Expected> take(const Question& q);

    FailureHandler m_onFailure;
    DialogScript* m_outer = nullptr;
    std::vector<Expected> m_expected;
    std::vector<Question> m_asked;
    QStringList m_unexpected;
};

// The cautious answer to a box: Cancel where there is one, No for Yes/No, otherwise the
// first button.
MsgAnswer cautiousAnswer(MsgButtons buttons);
// The answers of a box's buttons, in order.
std::vector<MsgAnswer> answersOf(MsgButtons buttons);

}  // namespace telvaro
