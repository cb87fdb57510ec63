// The dispense editor's panels driven through their controls on the real server: Update of
// a set onto a pair whose joined name another set carries, a deletion that takes the
// current set with its tip, and a tip renamed while an application names it.

#include "sets_test_support.h"

#include "dispense/copy_set.h"
#include "dispense/copy_set_form.h"
#include "dispense/tip_paste.h"
#include "dispense/tip_paste_form.h"
#include "test_kit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <string>

namespace {

using namespace setstest;

// Tips T1 T2 T3, pastes P1 P2 P3; the edited die D1 with S1 (T1/P1, current) and the set
// named "T2P2" on T3/P3; the die page's chooser records the sets it announces.
class DeviceScreensRepairAcceptance : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        makeTips({"T1", "T2", "T3"});
        makePastes({"P1", "P2", "P3"});
        m_die = makeDie("D1");
        makeSet(m_die.get(), "T1", "P1", "S1");
        makeSet(m_die.get(), "T3", "P3", "T2P2");
        g_CurDispenseSet = setOf(m_die.get(), "S1");
        m_chooser.OnChangeSet = [this](const QString& name) { m_announced << name; };
        m_page.emplace(m_die, &m_chooser);
        m_chooser.Init(m_die);
        m_announced.clear();
    }
    void TearDown() override
    {
        m_page.reset();
        m_chooser = telvaro::DispenseSetChooser();
        m_die = nullptr;
        TelvaroServerTest::TearDown();
    }
    // The operator steps through the list with the arrow keys to the item.
    static ::testing::AssertionResult pick(QComboBox* box, const QString& item)
    {
        const int target = box->findText(item);
        if (target < 0) return ::testing::AssertionFailure() << item.toStdString() << " is not offered";
        box->setFocus();
        for (int guard = 0; guard < 2 * box->count() && box->currentIndex() != target; ++guard)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        return box->currentIndex() == target ? ::testing::AssertionSuccess()
                                             : ::testing::AssertionFailure() << "not reached";
    }
    void expectBox(const char* answer = "OK") { script().expectDialog("frmMessage", m_boxes.press(answer)); }
    std::string asked() const { return joined(m_boxes.shown); }
    static std::string appTip(const char* app)
    {
        comrt::ComPtr<IApplication> a;
        EXPECT_EQ(g_Bonder->getApplicationByName(comrt::Bstr(app).get(), a.put()), S_OK);
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(a->get_GeneralParList(list.put()), S_OK);
        EXPECT_EQ(list->Refresh(), S_OK);  // as stored
        comrt::ComPtr<IParameter> p;
        EXPECT_EQ(list->Find(comrt::Bstr("Tip").get(), p.put()), S_OK);
        comrt::Bstr value;
        EXPECT_EQ(p->get_Val(value.put()), S_OK);
        return value.utf8();
    }
    static comrt::ComPtr<IParams> appList(const char* app)
    {
        comrt::ComPtr<IApplication> a;
        EXPECT_EQ(g_Bonder->getApplicationByName(comrt::Bstr(app).get(), a.put()), S_OK);
        if (!a) {
            EXPECT_EQ(g_Bonder->addNewApplication(comrt::Bstr(app).get()), S_OK);
            EXPECT_EQ(g_Bonder->getApplicationByName(comrt::Bstr(app).get(), a.put()), S_OK);
        }
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(a->get_GeneralParList(list.put()), S_OK);
        return list;
    }
    static void setParameter(IParams* list, const char* name, const char* value)
    {
        comrt::ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(comrt::Bstr(value).get()), S_OK);
    }

    comrt::ComPtr<IDie> m_die;
    telvaro::DispenseSetChooser m_chooser;
    std::optional<DiePage> m_page;
    QStringList m_announced;
    MessageBoxes m_boxes;
};

// Catches Update changing the set's tip and paste before the joined name is refused (a raw
// HRESULT box, the set left half changed).
TEST_F(DeviceScreensRepairAcceptance, UpdateOntoAPairWhoseNameIsTakenChangesNothingAndSaysWhy)
{
    telvaro::ctlCopySet form;
    form.show();
    form.InitControls(telvaro::kCopySetUpdate);
    ASSERT_TRUE(pick(form.findChild<QComboBox*>("cmbTip"), "T2"));
    ASSERT_TRUE(pick(form.findChild<QComboBox*>("cmbPaste"), "P2"));
    expectBox();
    QTest::mouseClick(form.findChild<QPushButton*>("cmdCopyShape"), Qt::LeftButton);
    EXPECT_EQ(asked(), "Update DispenseSet: Another DispenseSet is already named T2P2.\n"
                       "Please select another tip and paste [OK]");
    EXPECT_EQ(joined(setsOf(m_die.get())), "S1:T1/P1,T2P2:T3/P3") << "the set is unchanged";
    EXPECT_EQ(s(currentSetName()), "S1");
}

// Catches a deleted tip's set left current and editable on the die page (its Save then
// refused by the database) and the page not told.
TEST_F(DeviceScreensRepairAcceptance, DeletingTheCurrentSetsTipMakesTheDiesOtherSetCurrent)
{
    telvaro::ctlTipPaste panel;
    panel.show();
    panel.Init();
    auto* names = panel.findChild<QComboBox*>("cmbName");
    ASSERT_TRUE(pick(names, "T1"));
    expectBox("OK");
    QTest::mouseClick(panel.findChild<QPushButton*>("cmdDelete"), Qt::LeftButton);
    ASSERT_EQ(joined(tipNames()), "T2,T3");
    EXPECT_EQ(joined(setsOf(m_die.get())), "T2P2:T3/P3");
    EXPECT_EQ(s(currentSetName()), "T2P2") << "the die's remaining set is current";
    EXPECT_EQ(m_announced.value(m_announced.size() - 1), "T2P2") << "the page follows";
    ASSERT_TRUE(g_CurDispenseSet);
    EXPECT_EQ(g_CurDispenseSet->Save(), S_OK);
}

// Catches a renamed tip that the applications still name by its old name, so that its
// deletion asks nothing though an application uses it; and a rename that would store an
// application's unsaved edits.
TEST_F(DeviceScreensRepairAcceptance, ATipRenamedWhileAnApplicationUsesItIsRenamedThereToo)
{
    const comrt::ComPtr<IParams> a1 = appList("A1");
    ASSERT_NO_FATAL_FAILURE(setParameter(a1.get(), "Tip", "T2"));
    ASSERT_EQ(a1->Save(), S_OK);
    telvaro::ctlTipPaste panel;
    panel.show();
    panel.Init();
    auto* names = panel.findChild<QComboBox*>("cmbName");
    const auto rename = [&](const char* from, const char* to) {
        ASSERT_TRUE(pick(names, from));
        names->lineEdit()->selectAll();
        QTest::keyClicks(names->lineEdit(), QString::fromUtf8(to));
        QTest::mouseClick(panel.findChild<QPushButton*>("cmdUpdate"), Qt::LeftButton);
    };

    // An application with edits not saved: the rename is refused, nothing stored.
    ASSERT_NO_FATAL_FAILURE(setParameter(a1.get(), "Paste", "P3"));
    expectBox();
    ASSERT_NO_FATAL_FAILURE(rename("T2", "T7"));
    EXPECT_EQ(asked(), "Tip and Paste: The Tip T2 is used by applications: A1.\n"
                       "Save or undo their changes before renaming it. [OK]");
    EXPECT_EQ(joined(tipNames()), "T1,T2,T3");
    ASSERT_EQ(a1->Refresh(), S_OK);

    ASSERT_NO_FATAL_FAILURE(rename("T2", "T5"));
    EXPECT_EQ(joined(tipNames()), "T1,T5,T3");
    EXPECT_EQ(appTip("A1"), "T5") << "the application names the new tip";

    // Its deletion asks the usage question; Cancel keeps it.
    ASSERT_TRUE(pick(names, "T5"));
    expectBox("Cancel");
    QTest::mouseClick(panel.findChild<QPushButton*>("cmdDelete"), Qt::LeftButton);
    EXPECT_NE(asked().find("The Tip T5 is used by applications: A1."), std::string::npos) << asked();
    EXPECT_EQ(joined(tipNames()), "T1,T5,T3");
}

}  // namespace
