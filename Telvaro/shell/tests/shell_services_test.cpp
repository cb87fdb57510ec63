// The shell's services every screen calls: the custom message box (its layout worked out
// without a window, and the box as the user answers it), the numeric input helpers.

#include "test_kit.h"

#include "com/devoziv_lib.h"
#include "shell/custom_msgbox.h"
#include "shell/custom_msgbox_form.h"
#include "shell/numeric_edit_filter.h"
#include "shell/save_undo.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/numeric_input.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QLocale>
#include <QPointer>
#include <QPushButton>

#include <cmath>

#include <gtest/gtest.h>

#include <string>

namespace {

// A prompt whose one line is `width` twips long and 195 high, wrapped into lines of the
// wrap width.
std::function<QSizeF(double)> promptOf(double width)
{
    return [width](double wrap) {
        const double lines = wrap >= width ? 1 : std::ceil(width / wrap);
        return QSizeF(std::min(width, wrap), 195 * lines);
    };
}

// Catches buttons, icon or focus read wrongly from the style, a window narrower than its
// button row, a wide prompt not wrapped inside the owner, and a box not centred on it.
TEST(ShellServicesAcceptanceMessageLayout, TheStyleAndThePromptDecideTheBox)
{
    struct Row {
        const char* name;
        int32_t style;
        double promptWidth;
        std::optional<QRectF> owner;
        QStringList captions;
        const char* icon;
        int defaultButton;
        double widthBeforeBorders;  // window width less the final 80; 0: at least the button row
    } rows[] = {
        {"YesNoQuestion", 36, 1000, std::nullopt, {"Yes", "No"}, "QUESTION", 0, 2790},
        {"PromptWiderThanTheButtons", 64, 3000, std::nullopt, {"OK"}, "INFORMATION", 0, 3960},
        {"OkCancelInformation", 65, 1000, std::nullopt, {"OK", "Cancel"}, "INFORMATION", 0, 0},
        {"ThirdDefaultOfTwoButtons", 4 + 512, 1000, std::nullopt, {"Yes", "No"}, "", 0, 0},
        {"SecondDefault", 3 + 256 + 48, 1000, std::nullopt, {"Yes", "No", "Cancel"}, "EXCLAMATION", 1, 4125},
        {"ThreeButtonsWidenTheBox", 2, 100, std::nullopt, {"Abort", "Retry", "Ignore"}, "", 0, 4125},
        {"WidePromptWrapsOverTheOwner", 16, 20000, QRectF(1000, 2000, 6000, 4000), {"OK"}, "CRITICAL", 0, 5040},
        {"NarrowOwnerAllowsTheWholeWidth", 0, 20000, QRectF(0, 0, 3000, 3000), {"OK"}, "", 0, 9500},
        {"UnknownButtonSet", 6, 1000, std::nullopt, {"Response"}, "", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        telvaro::MessageLayoutRequest request;
        request.style = row.style;
        request.measure = promptOf(row.promptWidth);
        request.owner = row.owner;
        const telvaro::MessageLayout layout = telvaro::layoutMessage(request);
        EXPECT_EQ(layout.captions, row.captions);
        EXPECT_EQ(layout.icon.toStdString(), row.icon);
        EXPECT_EQ(layout.defaultButton, row.defaultButton);
        const double n = double(row.captions.size());
        const double buttonRow = n * 1215 + (n - 1) * 120;
        EXPECT_GE(layout.window.width() - 80, buttonRow + 240);
        if (row.widthBeforeBorders > 0) {
            EXPECT_EQ(layout.window.width() - 80, row.widthBeforeBorders);
        }
        ASSERT_EQ(layout.buttons.size(), row.captions.size());
        // The buttons stand below the label and the icon, centred in the window.
        for (const QPointF& at : layout.buttons) {
            EXPECT_GE(at.y(), layout.label.bottom() + 120);
            EXPECT_GE(at.y(), layout.iconRect.bottom() + 120);
        }
        EXPECT_EQ(layout.window.height(), layout.buttons.front().y() + 895);
        EXPECT_LE(layout.label.right(), layout.window.width());
        if (row.owner) {
            ASSERT_TRUE(layout.position);
            EXPECT_DOUBLE_EQ(layout.position->x(), row.owner->left() + (row.owner->width() - layout.window.width()) / 2);
            EXPECT_DOUBLE_EQ(layout.position->y(), row.owner->top() + (row.owner->height() - layout.window.height()) / 2);
        } else {
            EXPECT_FALSE(layout.position);
        }
    }
    for (const auto& [caption, answer] : std::vector<std::pair<QString, int32_t>>{
             {"OK", 1}, {"Cancel", 2}, {"Abort", 3}, {"Retry", 4}, {"Ignore", 5}, {"Yes", 6}, {"No", 7},
             {"Response", 0}, {"yes", 0}})
        EXPECT_EQ(telvaro::messageAnswer(caption), answer) << caption.toStdString();
}

class ShellServicesAcceptanceMessageBox : public telvarotest::TelvaroTest {
protected:
    void SetUp() override
    {
        TelvaroTest::SetUp();
        telvaro::setAgreeErrorHandler([this] { ++m_agreed; });
    }
    void TearDown() override
    {
        telvaro::setAgreeErrorHandler({});
        TelvaroTest::TearDown();
    }
    // The user presses the button of that caption; what the box showed is kept.
    telvaro::DialogScript::DialogAction press(const QString& caption)
    {
        return [this, caption](QDialog& dialog) {
            auto& form = static_cast<telvaro::MessageForm&>(dialog);
            m_shown.clear();
            for (int i = 0; i < form.buttonCount(); ++i)
                m_shown << form.button(i)->text();
            m_default = form.DefaultButton;
            for (int i = 0; i < form.buttonCount(); ++i)
                if (form.button(i)->text() == caption) form.button(i)->click();
            return int(QDialog::Accepted);
        };
    }
    int m_agreed = 0;
    QStringList m_shown;
    int m_default = -1;
};

// Catches a box that answers another code than the button pressed, the focus on the wrong
// button, and a press that does not acknowledge the pending error.
TEST_F(ShellServicesAcceptanceMessageBox, ThePressedButtonAnswersAndAgreesTheError)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    script().expectDialog("frmMessage", press("No"));
    EXPECT_EQ(telvaro::ShowMessage("Remove the site?", 36, "Sites", &owner), 7);
    EXPECT_EQ(m_shown, (QStringList{"Yes", "No"}));
    EXPECT_EQ(m_default, 0) << "the focus is on Yes";
    EXPECT_EQ(m_agreed, 1);

    script().expectDialog("frmMessage", press("Yes"));
    EXPECT_EQ(telvaro::ShowMessage("Remove the site?", 36, "Sites", &owner), 6);
    script().expectDialog("frmMessage", press("Cancel"));
    EXPECT_EQ(telvaro::ShowMessage("Go on?", 65, "", nullptr), 2);
    script().expectDialog("frmMessage", press("Response"));
    EXPECT_EQ(telvaro::ShowMessage("Odd style", 6, "", nullptr), 0);
    EXPECT_EQ(m_shown, QStringList{"Response"});
    EXPECT_EQ(m_agreed, 4) << "every press agrees the error";
}

// Catches a modeless box that waits, answers something, stays after its press, or is not
// owned by the main window.
TEST_F(ShellServicesAcceptanceMessageBox, AModelessBoxAnswersAtOnceAndGoesWithItsPress)
{
    QWidget mainWindow;
    mainWindow.setObjectName("frmMainFrame");
    QWidget screen;
    screen.show();
    EXPECT_EQ(telvaro::ShowMessage("Teaching runs", 0, "Wizard", &screen, std::nullopt, std::nullopt, false), 0);
    telvaro::MessageForm* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmMessage" && w->isVisible()) form = static_cast<telvaro::MessageForm*>(w);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->parentWidget(), &mainWindow) << "owned by the main window, placed over the screen";
    QPointer<telvaro::MessageForm> alive = form;
    form->button(0)->click();
    EXPECT_EQ(m_agreed, 1);
    EXPECT_TRUE(telvarotest::waitUntil([&] { return alive.isNull(); })) << "the box unloads itself";
}

class ShellServicesAcceptanceNumericInput : public ::testing::Test {
protected:
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Catches a key let into a box that cannot hold it, a separator not turned into the
// locale's, a sixteenth decimal, and "&" or "(" taken for navigation keys.
TEST_F(ShellServicesAcceptanceNumericInput, KeysAllowedByTheKindOfTheBox)
{
    struct Row {
        const char* name;
        const char* locale;
        int32_t kind;
        const char* text;
        int selStart;
        int selLength;
        char16_t key;
        char16_t result;  // 0: refused
    } rows[] = {
        {"IntegerDigit", "C", 0, "", 0, 0, u'5', u'5'},
        {"IntegerPoint", "C", 0, "1", 1, 0, u'.', 0},
        {"LongComma", "C", 1, "1", 1, 0, u',', 0},
        {"IntegerMinusAtStart", "C", 0, "", 0, 0, u'-', u'-'},
        {"IntegerLetter", "C", 0, "1", 1, 0, u'a', 0},
        {"DoubleCommaBecomesPoint", "C", 2, "15", 2, 0, u',', u'.'},
        {"DoubleSecondSeparator", "C", 2, "1.5", 3, 0, u'.', 0},
        {"DoubleSeparatorOverSelectedText", "C", 2, "1.5", 0, 3, u',', u'.'},
        {"DoublePointBecomesComma", "de_DE", 2, "15", 2, 0, u'.', u','},
        {"DoubleDigitInCommaLocale", "de_DE", 2, "1,5", 3, 0, u'7', u'7'},
        {"MinusBeforeMinus", "C", 2, "-5", 0, 0, u'-', 0},
        {"MinusOverSelectedMinus", "C", 2, "-5", 0, 2, u'-', u'-'},
        {"MinusAfterExponent", "C", 2, "1E", 2, 0, u'-', u'-'},
        {"MinusAfterDigits", "C", 2, "12", 2, 0, u'-', 0},
        {"SixteenthDecimal", "C", 2, "0.123456789012345", 17, 0, u'6', 0},
        {"DigitInFrontOfFifteenDecimals", "C", 2, "0.123456789012345", 0, 0, u'6', u'6'},
        {"StringLetter", "C", 3, "ab", 2, 0, u'x', u'x'},
        {"StringSeparator", "C", 3, "ab", 2, 0, u',', u'.'},
        {"StringSecondSeparator", "C", 3, "a.b", 3, 0, u'.', 0},
        {"StringMinusInside", "C", 3, "ab", 2, 0, u'-', 0},
        {"ListDigit", "C", 4, "1", 1, 0, u'2', u'2'},
        {"ListPoint", "C", 4, "1", 1, 0, u'.', 0},
        {"ListMinus", "C", 4, "", 0, 0, u'-', 0},
        {"ListLetter", "C", 4, "", 0, 0, u'x', 0},
        {"Backspace", "C", 0, "1", 1, 0, 8, 8},
        {"Return", "C", 2, "1", 1, 0, 13, 13},
        {"Escape", "C", 4, "1", 1, 0, 27, 27},
        {"AmpersandInANumber", "C", 2, "1", 1, 0, u'&', 0},
        {"ParenthesisInANumber", "C", 0, "1", 1, 0, u'(', 0},
        {"AmpersandInText", "C", 3, "1", 1, 0, u'&', u'&'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
        const telvaro::TextBoxState box{QString::fromLatin1(row.text), row.selStart, row.selLength};
        EXPECT_EQ(telvaro::NumericKeyFilter(box, row.key, row.kind), row.result);
    }
}

// Catches numbers taken for text and back, in both separator locales.
TEST_F(ShellServicesAcceptanceNumericInput, NumbersAndShortForms)
{
    QLocale::setDefault(QLocale::c());
    for (const char* number : {"5", "-5", "+1.5", ".5", "1.", "1E-5", "2.5e3"})
        EXPECT_TRUE(telvaro::IsValidNumber(number, 2)) << number;
    for (const char* notNumber : {"", "-", "1.2.3", "1E", "1,5", "a1", "1 "})
        EXPECT_FALSE(telvaro::IsValidNumber(notNumber, 0)) << notNumber;
    EXPECT_TRUE(telvaro::IsValidNumber("anything", 3));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_TRUE(telvaro::IsValidNumber("1,5", 2));
    EXPECT_FALSE(telvaro::IsValidNumber("1.5", 2));

    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(telvaro::FormatShortNumber(3.14159265).toString(), "3.1");
    EXPECT_EQ(telvaro::FormatShortNumber(0.27).toString(), "0.3");
    EXPECT_EQ(telvaro::FormatShortNumber(42).toString(), "42");
    EXPECT_EQ(telvaro::FormatShortNumber(123456789).toString(), "1234567");
    EXPECT_EQ(telvaro::FormatShortNumber(QStringLiteral("n/a")).toString(), "n/a");
    EXPECT_EQ(telvaro::ConvertUnits(2.5, 2), 2.5) << "another direction leaves the value";
}

class ShellServicesAcceptanceUnits : public telvarotest::TelvaroTest {};

// Catches a conversion that needs the server started first (the converter is made on its
// first use) and lengths turned the wrong way on a machine that shows inches.
TEST_F(ShellServicesAcceptanceUnits, LengthsConvertOnAnInchMachine)
{
    ASSERT_FALSE(g_UnitConverter) << "no server started, no converter yet";
    comrt::ComPtr<IUnitConverter> machine;
    ASSERT_EQ(CoCreateInstance(CLSID_UnitConverter, nullptr, CLSCTX_ALL, IUnitConverter::iid, machine.putVoid()), S_OK);
    ASSERT_EQ(machine->setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    struct Restore {
        IUnitConverter* converter;
        ~Restore() { (void)converter->setScaleFactor(PAR_LEN_UNIT, 1.0); }
    } restore{machine.get()};

    EXPECT_DOUBLE_EQ(telvaro::ConvertUnits(50.8, 1), 2.0) << "system millimetres to display inches";
    EXPECT_DOUBLE_EQ(telvaro::ConvertUnits(2.0, 0), 50.8) << "display inches to system millimetres";
    EXPECT_EQ(telvaro::ConvertUnits(50.8, 2), 50.8) << "another direction leaves the value";
    EXPECT_EQ(telvaro::ConvertUnits(50.8, -1), 50.8);
    EXPECT_TRUE(g_UnitConverter);
}

class ShellServicesAcceptanceSaveUndo : public telvarotest::TelvaroTest {};

// Catches a save the host cancelled that still disables the pair, a pair left enabled
// after a save or an undo, and a pair that takes the size its host gives it.
TEST_F(ShellServicesAcceptanceSaveUndo, ThePairDisablesItselfUnlessTheHostCancels)
{
    QWidget host;
    auto* pair = new telvaro::SaveUndoControl(&host);
    bool cancelNext = true;
    int saves = 0, undos = 0;
    QObject::connect(pair, &telvaro::SaveUndoControl::Save, &host, [&](bool& cancel) {
        ++saves;
        cancel = cancelNext;
    });
    QObject::connect(pair, &telvaro::SaveUndoControl::Undo, &host, [&] { ++undos; });
    ASSERT_TRUE(pair->IsSaveEnabled());
    pair->saveButton()->click();
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(pair->IsSaveEnabled()) << "the host cancelled: the user may save again";
    cancelNext = false;
    pair->saveButton()->click();
    EXPECT_FALSE(pair->IsSaveEnabled());
    EXPECT_FALSE(telvaro::controlEnabled(pair->undoButton()));
    pair->SetButtonsEnable(true);
    pair->undoButton()->click();
    EXPECT_EQ(undos, 1);
    EXPECT_FALSE(pair->IsSaveEnabled());

    pair->resize(40, 900);
    EXPECT_EQ(pair->size(), QSize(telvaro::twipsToPixelsX(1695), telvaro::twipsToPixelsY(1350)));

    telvaro::CtlLabel label(&host);
    host.show();
    label.setCaption("Bond force");
    label.resize(200, 50);
    EXPECT_EQ(label.Caption(), "Bond force");
    EXPECT_EQ(label.label()->geometry(), QRect(0, 0, 200, 50));
}

class ShellServicesAcceptanceNumericBox : public telvarotest::TelvaroTest {};

// Catches a box filter that lets a refused character in, does not put the locale's
// separator for the one typed, or stops the arrow keys.
TEST_F(ShellServicesAcceptanceNumericBox, TheBoxTakesWhatTheFilterAllows)
{
    QLocale::setDefault(QLocale::c());
    QLineEdit box;
    new telvaro::NumericEditFilter(&box, PT_DOUBLE);
    QTest::keyClicks(&box, "1,5&(x");
    EXPECT_EQ(box.text(), "1.5");
    QTest::keyClick(&box, Qt::Key_Home);
    EXPECT_EQ(box.cursorPosition(), 0);
    QTest::keyClick(&box, Qt::Key_Right);
    EXPECT_EQ(box.cursorPosition(), 1) << "arrow keys pass by their key code";
    QTest::keyClick(&box, Qt::Key_Up);
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_EQ(box.text(), ".5");
    QTest::keyClick(&box, Qt::Key_Minus);
    EXPECT_EQ(box.text(), "-.5");
}

}  // namespace
