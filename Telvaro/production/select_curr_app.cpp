/*
 * Builds a small dialog whose editable list is filled from the bonder's applications, then hands
 * the chosen or typed name to the application controller and starts the run. The constructor
 * creates the widgets and ends with Form_Load, which reads the names through g_Bonder; OK works
 * through g_AppController, and Cancel just closes the dialog.
 */
#include "production/select_curr_app.h"

#include "production/production_server.h"

#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace telvaro {

using namespace production;

SelectCurrApp::SelectCurrApp(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectCurrApp"));
    setWindowTitle(QStringLiteral("Select Current Application"));
    resize(twipsToPixelsX(4530), twipsToPixelsY(2370));
    auto* label = new QLabel(QStringLiteral("Select Application to Run"), this);
    label->setObjectName(QStringLiteral("Label1"));
    place(label, 240, 120, 4095, 495);
    m_currApps = new QComboBox(this);
    m_currApps->setObjectName(QStringLiteral("currApps"));
    m_currApps->setEditable(true);
    // A typed name stays in the edit field without becoming a list entry; currentText still
    // returns it to cmdOK_Click.
    m_currApps->setInsertPolicy(QComboBox::NoInsert);
    place(m_currApps, 240, 840, 4095, 315);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    place(ok, 240, 1680, 1215, 495);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    place(cancel, 3120, 1680, 1215, 495);
    connect(ok, &QPushButton::clicked, this, [this] { guardSlot(this, "SelectCurrApp.cmdOK_Click", [&] { cmdOK_Click(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    // Comes last because Form_Load fills m_currApps, which must exist by then.
    Form_Load();
}

void SelectCurrApp::Form_Load()
{
    trapErrors("SelectCurrApp.Form_Load", [&] {
        m_currApps->clear();
        required(g_Bonder, "g_Bonder");
        int32_t count = 0;
        check(g_Bonder->get_ApplicationsNumber(&count), "IBonder::ApplicationsNumber");
        for (int32_t i = 0; i < count; ++i) {
            comrt::ComPtr<IApplication> app;
            check(g_Bonder->getApplicationByIndex(i, app.put()), "IBonder::getApplicationByIndex");
            // The first name added to the empty list becomes the current one, so pressing OK at
            // once starts the application at index 0.
            m_currApps->addItem(applicationName(app.get()));
        }
    });
}

void SelectCurrApp::cmdOK_Click()
{
    try {
        const QString text = m_currApps->currentText();
        if (!text.isEmpty()) {
            required(g_AppController, "g_AppController");
            // run takes no name, so the application must be set first. An empty field skips both
            // calls and only closes the dialog.
            check(g_AppController->setCurrentApplication(comrt::Bstr(text.toStdString()).get()),
                  "IAppController::setCurrentApplication");
            check(g_AppController->run(), "IAppController::run");
        }
        close();
    } catch (const RuntimeError& e) {
        // The form stays open.
        ShowError(e);
    }
}

}  // namespace telvaro
