// The operator program: the Qt application, the GUI thread's apartment, the default files
// under the data root, then the first window; at the end every server reference goes.

#include "comrt_qt/qt_apartment.h"
#include "shell/default_files.h"
#include "shell/globals.h"
#include "shell/program.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telvaro"));
    int exitCode = 0;
    {
        comrtqt::GuiApartment apartment;  // after the application, so it closes first
        CoInitialize(nullptr);
        QStringList errors;
        telvaro::writeDefaultFiles(&errors);
        for (const QString& file : errors)
            std::fprintf(stderr, "Telvaro: could not write the default file %s\n", file.toLocal8Bit().constData());
        telvaro::Main();
        exitCode = QApplication::exec();
        telvaro::releaseServerObjects();
        CoUninitialize();
    }
    return exitCode;
}
