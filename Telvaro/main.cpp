// The operator program: the Qt application, the GUI thread's apartment, the default files
// under the data root, then the first window; at the end every server reference goes.

#include "comrt_qt/qt_apartment.h"
#include "mainframe/main_frame_form.h"
#include "mainframe/main_frame_link.h"
#include "mainframe/program_notifier.h"
#include "shell/default_files.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/program.h"
#include "shell/slot_guard.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telvaro"));
    int exitCode = 0;
    {
        comrtqt::GuiApartment apartment;  // after the application, so it closes first
        CoInitialize(nullptr);
        // The server's message boxes and its fatal end go through the program from here on.
        win::ScopedNotifier notifier(std::make_shared<telvaro::ProgramNotifier>());
        // An error trapped in a slot shows as every other error of the program does.
        telvaro::setErrorReporter([](int32_t number, const QString& description, const QString& source) {
            telvaro::ShowError(number, description.toStdString(), source.toStdString());
        });
        QStringList errors;
        telvaro::writeDefaultFiles(&errors);
        for (const QString& file : errors)
            std::fprintf(stderr, "Telvaro: could not write the default file %s\n", file.toLocal8Bit().constData());
        // The main window exists from the start (hidden, not loaded): the splash starts the
        // server through it and the first login loads it.
        telvaro::MainFrameForm mainWindow;
        telvaro::MainWindowLink link(mainWindow);
        telvaro::setMainFrameLink(&link);
        telvaro::Main();
        exitCode = QApplication::exec();
        telvaro::setMainFrameLink(nullptr);
        mainWindow.frame().releaseServerObjects();
        telvaro::releaseServerObjects();
        CoUninitialize();
    }
    return exitCode;
}
