// The File buttons of the pages, the File menu's items and the post-bond file button: the
// screen remembers the page and hands each command to the exchange module's hooks.

#include "programming/page_hooks.h"
#include "programming/programming_form.h"

#include "shell/forms.h"
#include "shell/slot_guard.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPushButton>

namespace telvaro {

// Shows one shared File menu for several pages and routes its items to replaceable hooks. A page's
// button stores its index in m_nFilePage before the menu opens; popup returns at once, so the item
// handlers set up by connectFileCommands read the page from that member later. Since the menu is
// shared, item visibility and the import state are set anew on each opening: the CS sites item
// shows for page 2 only, and import needs a hook that accepts the page.
void ctlProgramming::cmdFile_Click(int32_t index)
{
    m_nFilePage = index;
    QMenu* menu = popupMenu("mnuFile");
    if (!menu) return;
    if (auto* sites = menu->findChild<QAction*>(QStringLiteral("mnuFileCSsites"))) sites->setVisible(index == 2);
    if (auto* import = menu->findChild<QAction*>(QStringLiteral("mnuImport"))) {
        const auto& available = screenPageHooks().ImportAvailable;
        setControlEnabled(import, available && available(index));
    }
    menu->popup(QCursor::pos());
}

void ctlProgramming::connectFileCommands()
{
    for (int i = 0; i < kFileButtonCount; ++i) {
        // Slots of the button array may be empty and are passed over.
        if (!m_cmdFile[size_t(i)]) continue;
        connect(m_cmdFile[size_t(i)], &QPushButton::clicked, this,
                [this, i] { guardSlot(this, "ctlProgramming.cmdFile_Click", [&] { cmdFile_Click(i); }); });
    }
    QMenu* menu = popupMenu("mnuFile");
    // Gives null for a missing menu as well as a missing item, so each connection below is simply
    // left out.
    const auto item = [menu](const char* name) {
        return menu ? menu->findChild<QAction*>(QString::fromUtf8(name)) : nullptr;
    };
    if (QAction* a = item("mnuExport"))
        connect(a, &QAction::triggered, this, [this] {
            guardSlot(this, "ctlProgramming.mnuExport_Click", [&] {
                // Both the hook and the page are read when the item is triggered, not when it is
                // connected, so a hook installed later still takes effect. With no hook set the
                // command does nothing.
                if (const auto& hook = screenPageHooks().ExportObjects) hook(m_nFilePage, this);
            });
        });
    if (QAction* a = item("mnuImport"))
        connect(a, &QAction::triggered, this, [this] {
            guardSlot(this, "ctlProgramming.mnuImport_Click", [&] {
                if (const auto& hook = screenPageHooks().ImportObjects) hook(m_nFilePage, this);
            });
        });
    if (QAction* a = item("mnuFileCSsites"))
        connect(a, &QAction::triggered, this, [this] {
            guardSlot(this, "ctlProgramming.mnuFileCSsites_Click", [&] {
                if (const auto& hook = screenPageHooks().ImportSitesFile) hook(this);
            });
        });
    if (auto* post = findChild<QPushButton*>(QStringLiteral("cmdWritePostBond")))
        connect(post, &QPushButton::clicked, this, [this] {
            guardSlot(this, "ctlProgramming.cmdFileName_Click", [&] {
                if (const auto& hook = screenPageHooks().ChoosePostBondFile) hook(this);
            });
        });
}

}  // namespace telvaro
