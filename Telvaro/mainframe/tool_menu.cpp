// The pickup tool menu's two lists, the pickup tool's name event and the programming
// screen's requests to the main window.

#include "mainframe/main_frame.h"

#include "mainframe/machine_controls.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "comrt/variant.h"
#include "shell/dialog_service.h"
#include "shell/globals.h"
#include "shell/work_area.h"

#include <QString>

namespace telvaro {

namespace {

// An entry's caption as a tool name: "Empty Tool" stands for no tool.
std::string toolNameOf(const std::string& caption)
{
    // m_PickUpTool_ToolNameChanged makes the opposite conversion, so the caption must be spelled
    // the same in both places.
    return caption == "Empty Tool" ? std::string() : caption;
}

}  // namespace

// Writes only the name property of the pickup tool, where the second list asks the head for an
// exchange. On failure the busy pointer is taken down and the error goes on to the caller.
void MainFrame::mnuToolList1_Click(const std::string& caption)
{
    try {
        required(m_PickUpTool, "m_PickUpTool");
        check(m_PickUpTool->put_ToolName(comrt::Bstr(toolNameOf(caption)).get()), "IPUpTool::ToolName");
    } catch (...) {
        if (m_machine) m_machine->setBusyPointer(false);
        throw;
    }
}

void MainFrame::mnuToolList2_Click(const std::string& caption)
{
    try {
        required(g_BHead, "g_BHead");
        // The head exchanges the tool on its own thread; a refusal goes to the server's log.
        check(g_BHead->exchangeTool(comrt::Bstr(toolNameOf(caption)).get()), "IBHead::exchangeTool");
    } catch (...) {
        if (m_machine) m_machine->setBusyPointer(false);
        throw;
    }
}

// Takes the name from the tool itself, not from the menu entry that was clicked, so the button
// also follows a change made elsewhere.
void MainFrame::m_PickUpTool_ToolNameChanged()
{
    required(m_PickUpTool, "m_PickUpTool");
    comrt::Bstr name;
    check(m_PickUpTool->get_ToolName(name.put()), "IPUpTool::ToolName");
    // A name that already stands on the button ends the event here, and the machine screen is not
    // told.
    if (name.utf8() == m_controls.buttonCaption(kToolbar2, "PickupTool")) return;
    const std::string text = name.length() == 0 ? std::string("Empty Tool") : name.utf8();
    m_controls.setButtonCaption(kToolbar2, "PickupTool", text);
    m_controls.setButtonToolTip(kToolbar2, "PickupTool", text);
    if (WorkAreaHost* host = workAreaHost()) host->callScreen(kMachine, "ToolNameChanged", "");
}

void MainFrame::ToggleAxesToHead()
{
    // Without the machine controls there is no caption to steer by. The loop reads the caption
    // again before each press, so an axis choice already at "Head" is left untouched.
    if (!m_machine) return;
    // One full cycle of the toggle ("Head", "Ywh", "Ypu") at most: on a dispensing machine,
    // or with the wafer set, the caption never reads "Head".
    for (int press = 0; press < 3 && m_machine->buttonText("cmdToggleMoveAxes") != QLatin1String("Head"); ++press)
        cmdToggleMoveAxes_Click();
}

void MainFrame::ResizeProgramming(double width)
{
    if (WorkAreaHost* host = workAreaHost())
        host->setWorkAreaWidth(width);
}

// Prepares the machine for teaching one site: it fetches the site from the edited application,
// switches the "Head" menu to suit it and then selects the axes. Errors end here in a box and do
// not reach the caller.
void MainFrame::TeachSiteRequest(int16_t siteIndex, int32_t objectType, IApplication* editedApp)
{
    if (siteIndex == -1) {
        dialogs().message(QStringLiteral("First, select site for teach"), MsgButtons::OkOnly);
        return;
    }
    try {
        // Other object types are ignored without a message, even when editedApp is null, because
        // this test comes first.
        if (objectType != APP_BS_TYPE && objectType != APP_PUS_TYPE) return;
        if (!editedApp) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("GetEditedApp"));
        comrt::ComPtr<ISiteParams> sites;
        if (objectType == APP_BS_TYPE)
            check(editedApp->get_BondSites(sites.put()), "IApplication::BondSites");
        else
            check(editedApp->get_PUSites(sites.put()), "IApplication::PUSites");
        required(sites, "IApplication sites");
        comrt::Variant item;
        check(sites->Item(siteIndex, item.get()), "ISiteParams::Item");
        comrt::ComPtr<ISiteParameter> site;
        // The item must be an object that offers ISiteParameter. A bond site is not read any
        // further, but this still stops a bad index before the menu switches anything.
        if (item.get()->vt != VT_DISPATCH || !item.get()->pdispVal ||
            FAILED(item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid())))
            throw RuntimeError(9, QStringLiteral("Subscript out of range"), QStringLiteral("ISiteParams::Item"));
        const auto selectJogAxes = [&] {
            place("SelectJogAxes(" + std::to_string(objectType) + ")");
            m_teach.SelectJogAxes(static_cast<ObjectType>(objectType));
        };
        if (objectType == APP_BS_TYPE) {
            tbrMachCntr_ButtonMenuClick("Head", 1);
            selectJogAxes();
            return;
        }
        comrt::Bstr presentation;
        check(site->get_devType(presentation.put()), "ISiteParameter::devType");
        const QString devType = QString::fromStdString(presentation.utf8());
        if (devType == QLatin1String("Manual Tray")) {
            tbrMachCntr_ButtonMenuClick("Head", 1);
            selectJogAxes();
        } else if (devType == QLatin1String("Wafer")) {
            // Read before the menu click, so it holds the mode from before this request. The flag
            // set below becomes true only if AxesMode was not already 1.
            const bool chosen = AxesMode == 1;
            tbrMachCntr_ButtonMenuClick("Head", 2);
            m_WaferSetForTeach = !chosen;
            selectJogAxes();
        } else if (devType.toUpper().startsWith(QLatin1String("REELFEEDER"))) {
            // A reel feeder is matched by prefix in any case, so "ReelFeeder 2" lands here, while
            // the two types above must match exactly. Its axes are set through the toggle instead
            // of SelectJogAxes, and a type that fits no branch changes nothing.
            tbrMachCntr_ButtonMenuClick("Head", 1);
            ToggleAxesToHead();
        }
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        // Exceptions that carry no number of their own are shown as error 5 with this method as
        // the source.
        m_controls.showError(5, e.what(), "frmMainFrame.TeachSiteRequest");
    }
}

}  // namespace telvaro
