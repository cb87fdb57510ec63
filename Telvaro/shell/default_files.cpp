/*
 * Lists the files embedded under kPrefix as drive C: paths and copies the missing ones to their
 * mapped local places. The listing turns resource names into Windows paths and the writer turns
 * them back, so the two conversions must stay exact inverses.
 */
#include "default_files.h"

#include "win/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// Stands outside the namespace because Q_INIT_RESOURCE declares the resource's initialiser, which
// has to resolve to a global symbol.
static void initDefaultsResource()
{
    Q_INIT_RESOURCE(defaults);
}

namespace telvaro {

namespace {

// Embedded under ":/defaults/C/<path>", the path's folders as on drive C:.
const QString kPrefix = QStringLiteral(":/defaults/C/");

}  // namespace

QStringList defaultFiles()
{
    initDefaultsResource();
    QStringList files;
    QDirIterator it(kPrefix, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = it.next().mid(kPrefix.size());
        files << QStringLiteral("C:\\") + QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    files.sort();
    return files;
}

QStringList writeDefaultFiles(QStringList* errors)
{
    QStringList written;
    for (const QString& windowsPath : defaultFiles()) {
        const auto target = win::tryMapPath(windowsPath.toStdString());
        if (!target) continue;
        const QString local = QString::fromStdString(target->string());
        if (QFileInfo::exists(local)) continue;
        // Position 3 skips "C:\", so "C:\Quivra\QuivraProducts.bmp" becomes
        // ":/defaults/C/Quivra/QuivraProducts.bmp".
        QString resource = kPrefix + windowsPath.mid(3);
        resource.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QFile in(resource);
        QSaveFile out(local);
        // The chain stops at the first failure, and without commit the target name never appears
        // half written.
        const bool ok = QDir().mkpath(QFileInfo(local).absolutePath()) && in.open(QIODevice::ReadOnly) &&
                        out.open(QIODevice::WriteOnly) && out.write(in.readAll()) >= 0 && out.commit();
        if (ok)
            written << windowsPath;
        else if (errors)
            *errors << windowsPath;
    }
    return written;
}

}  // namespace telvaro
