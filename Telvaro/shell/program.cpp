#include "program.h"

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
    // Stand-in first window until the splash and login window takes its place.
    auto* window = new QLabel(QStringLiteral("Telvaro"));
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
