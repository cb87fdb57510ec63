// The select/create dialog listener: its routing to the page places of each kind and the
// removal of several objects chosen in the real selection dialog.

#include "pages/sc_dlg_listener.h"

#include "exchange/select_dir_form.h"
#include "programming_test_support.h"
#include "shell/custom_msgbox_form.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace programmingtest;
using telvaro::SelCreateObjectType;

class ProgrammingFrameAcceptanceListener : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        freshRecordingPages();
    }
    static std::shared_ptr<telvaro::CSelCreatDlgListener> listenerOf(int32_t kind)
    {
        auto listener = std::make_shared<telvaro::CSelCreatDlgListener>();
        listener->SetObjectType(kind);
        return listener;
    }
    // The user clicks the named entries in this order, then OK.
    static telvaro::DialogScript::DialogAction chooseAndOk(QStringList names, QStringList* listed = nullptr)
    {
        return [names, listed](QDialog& dialog) {
            auto& form = static_cast<telvaro::SelectDirForm&>(dialog);
            QListWidget* list = form.listWidget();
            if (listed) {
                listed->clear();
                for (int i = 0; i < list->count(); ++i) listed->append(list->item(i)->text());
            }
            for (const QString& name : names) {
                const auto found = list->findItems(name, Qt::MatchExactly);
                EXPECT_EQ(found.size(), 1) << name.toStdString();
                if (!found.isEmpty()) found.front()->setSelected(!found.front()->isSelected());
            }
            form.okButton()->click();
            return form.result();
        };
    }
    // The user answers the confirmation with the button of that caption.
    static telvaro::DialogScript::DialogAction answer(const QString& caption, QString* prompt)
    {
        return [caption, prompt](QDialog& dialog) {
            auto& box = static_cast<telvaro::MessageForm&>(dialog);
            *prompt = box.messageLabel()->text();
            for (int i = 0; i < box.buttonCount(); ++i)
                if (box.button(i)->text() == caption) box.button(i)->click();
            return int(QDialog::Accepted);
        };
    }
};

// Catches an operation routed to another kind's page, a kind outside 1 to 6 that reaches
// a page, a save result of the die or carrier passed on, or a carrier or application
// removal that changes Cancel.
TEST_F(ProgrammingFrameAcceptanceListener, EachOperationReachesThePageOperationOfItsKind)
{
    struct Row {
        int32_t kind;
        QStringList calls;
        bool saveWhenPageFails;  // what SaveObject returns when the page's save gives False
        bool cancelAfterDeclined;
    };
    const auto calls = [](const char* m, const char* create, const char* from, const char* load, const char* reload,
                          const char* remove, const char* save, bool saveNamed) {
        const QString mod = QString::fromUtf8(m) + QLatin1Char('.');
        return QStringList{mod + create + "(N)",   mod + from + "(S, N)",  mod + load + "(N)", mod + reload + "(N)",
                           mod + remove + "(N)",   mod + save + (saveNamed ? "(N)" : "()")};
    };
    const Row rows[] = {
        {1, calls("mdlFGDie", "CreateDie", "CreateDieFrom", "LoadDie", "ReloadDie", "RemoveDie", "SaveDie", false), true,
         true},
        {2, calls("mdlFGCarrier", "CreateCarrier", "CreateCarrierFrom", "ShowCarrier", "UndoCarrier", "RemoveCarrier",
                  "SaveCarrier", false),
         true, false},
        {3, calls("mdlFGCell", "CreateSC", "CreateSCFrom", "LoadSC", "ReloadSC", "RemoveSC", "SaveSC", true), false,
         true},
        {4, calls("mdlFGMCell", "CreateMC", "CreateMCFrom", "LoadMC", "ReloadMC", "RemoveMC", "SaveMC", true), false,
         true},
        {5, calls("mdlFGTray", "CreateTray", "CreateTrayFrom", "LoadTray", "ReloadTray", "RemoveTray", "SaveTray", true),
         false, true},
        {6, calls("mdlFGApp", "CreateApp", "CreateAppFrom", "LoadApp", "ReloadApp", "RemoveApp", "SaveApp", true), false,
         false},
        {0, {}, true, false},
        {7, {}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        freshRecordingPages();
        for (int32_t k = 1; k <= 6; ++k) {
            auto& page = recordingPage(SelCreateObjectType(k));
            page.saveResult = false;
            page.cancelNames = QStringList{"N"};
        }
        auto listener = listenerOf(row.kind);
        bool cancel = false;
        listener->CreateObject("N");
        listener->CreateObjectFrom("S", "N");
        listener->SelectObject("N");
        listener->RefreshObject("N");
        listener->RemoveObject("N", cancel);
        EXPECT_EQ(listener->SaveObject("N"), row.saveWhenPageFails);
        EXPECT_EQ(pageCalls(), row.calls);
        EXPECT_EQ(cancel, row.cancelAfterDeclined);
    }
}

// Catches removals out of the list's order, a declined removal that stops the others or
// is forgotten, and pages not set up again afterwards.
TEST_F(ProgrammingFrameAcceptanceListener, RemoveObjectListRemovesTheChosenInSortedOrderPastADeclinedOne)
{
    RecordingWorkArea workArea;
    for (const char* name : {"mcB", "mcC", "mcA", "mcD"}) addMultiCell(name);
    recordingPage(SelCreateObjectType::MultiCell).cancelNames = QStringList{"mcB"};
    QStringList listed;
    QString prompt;
    script().expectDialog("Remove Multi Cells", chooseAndOk({"mcC", "mcA", "mcB"}, &listed));
    script().expectDialog("Confirm objects delete", answer("Yes", &prompt));

    bool cancel = false;
    listenerOf(4)->RemoveObjectList(cancel);

    EXPECT_TRUE(script().finished());
    QStringList sorted = listed;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(listed, sorted) << "the dialog lists the server's multi cells sorted";
    EXPECT_TRUE(listed.contains("mcD"));
    EXPECT_EQ(prompt, "Are you sure you want to delete selected objects?");
    EXPECT_EQ(pageCalls(),
              (QStringList{"mdlFGMCell.RemoveMC(mcA)", "mdlFGMCell.RemoveMC(mcB)", "mdlFGMCell.RemoveMC(mcC)"}));
    EXPECT_TRUE(cancel) << "the declined removal comes back as Cancel";
    EXPECT_EQ(workArea.calls,
              (QStringList{"Programming.mdlFGDie.InitDiePage", "Programming.mdlFGCarrier.InitCarrierGrid",
                           "Programming.mdlFGTray.InitTrayPage", "Programming.mdlFGCell.InitSCPage",
                           "Programming.mdlFGMCell.InitMCPage", "Programming.mdlFGApp.InitAppPage"}));
}

// Catches a removal after No or after the dialog was left without a choice, and pages set
// up again when nothing was removed.
TEST_F(ProgrammingFrameAcceptanceListener, NoOrNothingChosenRemovesNothing)
{
    RecordingWorkArea workArea;
    addMultiCell("mcA");
    QString prompt;
    script().expectDialog("Remove Multi Cells", chooseAndOk({"mcA"}));
    script().expectDialog("Confirm objects delete", answer("No", &prompt));
    bool cancel = false;
    listenerOf(4)->RemoveObjectList(cancel);
    EXPECT_EQ(prompt, "Are you sure you want to delete selected objects?");

    script().expectDialog("Remove Multi Cells", [](QDialog& dialog) {
        static_cast<telvaro::SelectDirForm&>(dialog).findChild<QPushButton*>("cmdCancel")->click();
        return int(QDialog::Rejected);
    });
    listenerOf(4)->RemoveObjectList(cancel);

    EXPECT_TRUE(script().finished()) << "no question after a cancelled choice";
    EXPECT_TRUE(pageCalls().isEmpty());
    EXPECT_FALSE(cancel);
    EXPECT_TRUE(workArea.calls.isEmpty());
}

}  // namespace
