#include "program.h"

#include "globals.h"
#include "splash_form.h"

#include <QCoreApplication>
#include <QLabel>

namespace telvaro {

namespace {

QString& programFolderOverride()
{
    static QString folder;
    return folder;
}

}  // namespace

void Main()
{
    if (ShowFirmLogo()) return;
    // Stand-in first window until the splash and login window takes its place: it starts
    // the server (which makes the database on a new data root) and names the program.
    if (!g_Equipment &&
        CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()) == S_OK)
        (void)g_Equipment->Start();
    auto* window = new QLabel(QStringLiteral("Telvaro"));
    window->setWindowTitle(QStringLiteral("Telvaro"));
    window->setObjectName(QStringLiteral("frmFirmLogo"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

QString programFolder()
{
    const QString& folder = programFolderOverride();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

void setProgramFolder(const QString& folder)
{
    programFolderOverride() = folder;
}

}  // namespace telvaro
