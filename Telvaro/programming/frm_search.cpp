/*
 * Builds the search dialog and links its controls to m_search, which does the searching. The
 * object box and the Alias and Name buttons set what is searched and refill the pattern list, the
 * direction buttons set the way, and Find Next hands over the pattern and starts the search, whose
 * hit leaves as the SelectItem signal. Key presses that reach the pattern box's line edit go
 * through eventFilter, which packs the box's state into a SearchBox, lets m_search change it and
 * writes it back with applyBox.
 */
#include "programming/frm_search.h"

#include "shell/forms.h"
#include "shell/slot_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace telvaro {

namespace search_form_impl {

// Radio buttons exclude one another within their parent, so the two group boxes passed here keep
// the search column and the direction independent.
QRadioButton* option(QWidget* parent, const QString& name, const char* caption, double left, double top)
{
    auto* b = new QRadioButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    place(b, left, top, 1000, 240);
    return b;
}

// The character code of a key press as the form's key handler sees it; 0 for keys that
// type nothing.
int codeOf(const QKeyEvent& e)
{
    // These keys get fixed codes because their own text is a control character, which the
    // printable test below would turn into 0.
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    default: break;
    }
    const QString t = e.text();
    return t.size() == 1 && t[0].isPrint() ? t[0].unicode() : 0;
}

}  // namespace search_form_impl

using namespace search_form_impl;

frmSearch::frmSearch(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Search"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(twipsToPixelsX(3750), twipsToPixelsY(2520) - twipsToPixelsY(400));
    auto* label1 = new QLabel(QStringLiteral("Object :"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    place(label1, 120, 150, 800, 255);
    m_object = new QComboBox(this);
    m_object->setObjectName(QStringLiteral("cmbObject"));
    m_object->addItems({QStringLiteral("Cycle"), QStringLiteral("MC"), QStringLiteral("SC"), QStringLiteral("Bond"),
                        QStringLiteral("Operation")});
    // Filling an empty combo box selects its first entry; -1 leaves the object unchosen until the
    // user picks one.
    m_object->setCurrentIndex(-1);
    place(m_object, 960, 120, 2610, 315);
    auto* label2 = new QLabel(QStringLiteral("Pattern :"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    place(label2, 120, 570, 800, 255);
    m_pattern = new QComboBox(this);
    m_pattern->setObjectName(QStringLiteral("cmbSearch"));
    m_pattern->setEditable(true);
    m_pattern->setInsertPolicy(QComboBox::NoInsert);
    m_pattern->setCurrentIndex(-1);
    place(m_pattern, 960, 540, 2610, 315);
    m_pattern->lineEdit()->installEventFilter(this);

    auto* by = new QGroupBox(QStringLiteral("Search By"), this);
    by->setObjectName(QStringLiteral("frSearchBy"));
    place(by, 120, 960, 1695, 735);
    m_alias = option(by, QStringLiteral("optSearch0"), "Alias", 120, 240);
    m_name = option(by, QStringLiteral("optSearch1"), "Name", 120, 495);
    // Checked before the signals are connected, so m_search is not told: its own starting state
    // has to agree with Alias and, further down, with Down.
    m_alias->setChecked(true);
    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    direction->setObjectName(QStringLiteral("frDirection"));
    place(direction, 1875, 960, 1695, 735);
    m_up = option(direction, QStringLiteral("optDirection0"), "Up", 120, 240);
    m_down = option(direction, QStringLiteral("optDirection1"), "Down", 120, 495);
    m_down->setChecked(true);

    auto* find = new QPushButton(QStringLiteral("Find Next"), this);
    find->setObjectName(QStringLiteral("cmdFind"));
    find->setAutoDefault(false);
    place(find, 1095, 1770, 1215, 330);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setAutoDefault(false);
    place(cancel, 2355, 1770, 1215, 330);

    m_search.beep = [this] {
        ++m_beeps;
        QApplication::beep();
    };
    m_search.SelectItem = [this](int32_t& row) { emit SelectItem(row); };
    // activated comes from the user's choice and not from setCurrentIndex. The index goes to
    // setKind as it is, so the order of the entries added above matters.
    connect(m_object, &QComboBox::activated, this,
            [this](int index) { guardSlot(this, "cmbObject_Click", [&] { m_search.setKind(index); refillPatterns(); }); });
    connect(m_alias, &QRadioButton::clicked, this,
            [this] { guardSlot(this, "optSearch_Click", [&] { m_search.setByName(false); refillPatterns(); }); });
    connect(m_name, &QRadioButton::clicked, this,
            [this] { guardSlot(this, "optSearch_Click", [&] { m_search.setByName(true); refillPatterns(); }); });
    // Watching Up alone is enough: choosing Down unchecks it, which arrives here as false.
    connect(m_up, &QRadioButton::toggled, this, [this](bool on) { m_search.setUp(on); });
    connect(find, &QPushButton::clicked, this, [this] {
        guardSlot(this, "cmdFind_Click", [&] {
            m_search.pattern = m_pattern->currentText();
            m_search.FindNext();
        });
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmSearch::refillPatterns()
{
    // clear and setCurrentIndex(-1) both empty the edit line, so the typed text is kept aside and
    // put back last.
    const QString text = m_pattern->currentText();
    m_pattern->clear();
    m_pattern->addItems(m_search.entries());
    m_pattern->setCurrentIndex(-1);
    m_pattern->setEditText(text);
}

void frmSearch::applyBox(const SearchBox& box)
{
    // The index is set before the text because changing it overwrites the edit line; the box's
    // signals are held back meanwhile.
    QSignalBlocker block(m_pattern);
    m_pattern->setCurrentIndex(box.listIndex);
    m_pattern->setEditText(box.text);
    QLineEdit* edit = m_pattern->lineEdit();
    if (box.selLength > 0)
        edit->setSelection(box.selStart, box.selLength);
    else
        edit->setCursorPosition(box.caret);
}

bool frmSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pattern->lineEdit() || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const int code = codeOf(static_cast<QKeyEvent&>(*event));
    // Returning false leaves the key, an arrow for example, to the line edit's own handling.
    if (code == 0) return false;
    QLineEdit* edit = m_pattern->lineEdit();
    SearchBox box;
    box.text = edit->text();
    // With a selection the caret counts as its start: "abcd" with "cd" selected gives 2.
    box.caret = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    // The index is kept while the text is exactly the current entry; an edited text gives -1.
    box.listIndex = m_pattern->findText(box.text, Qt::MatchExactly | Qt::MatchCaseSensitive) == m_pattern->currentIndex()
                        ? m_pattern->currentIndex()
                        : -1;
    bool passOn = false;
    guardSlot(this, "cmbSearch_KeyPress", [&] { passOn = m_search.keyPress(code, box); });
    applyBox(box);
    // Enter with an entry chosen passes on: it would press the dialog's default button,
    // which the form does not have; the key ends here either way.
    (void)passOn;
    return true;
}

}  // namespace telvaro
