#pragma once
// frmBackRest's logic: a small wizard that copies the machine database to a folder
// (backup) or brings a copy back (restore): the whole database, the equipment alone, or
// applications chosen from the copy. The server does the work; the pages ask for the
// direction, the scope, the folder and, for applications, which ones.
//
//   telvaro::BackRest wizard(close);
//   wizard.choose(0); wizard.cmdNext_Click();          // "Backup"
//   wizard.choose(0); wizard.cmdNext_Click();          // "All"
//   wizard.Dir1_Change(folder); wizard.cmdNext_Click(); // copies, closes

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

namespace telvaro {

class BackRest {
public:
    explicit BackRest(std::function<void()> close) : m_close(std::move(close)) { ShowPage(); }

    // What the page shows: the three option buttons, the folder tree with its label, and
    // the application list.
    struct View {
        std::array<QString, 3> captions;
        std::array<bool, 3> shown{};
        bool folderShown = false;
        bool namesShown = false;
    };

    void ShowPage();
    void cmdNext_Click();
    void cmdCancel_Click();
    // The folder tree's current folder (a local path).
    void Dir1_Change(const QString& folder);

    // The option button chosen (0 to 2) and the application list's text.
    void choose(int option) { m_chosen = option; }
    void setAppName(const QString& name) { m_appName = name; }

    int16_t page() const { return m_nPage; }
    int chosen() const { return m_chosen; }
    const View& view() const { return m_view; }
    const QString& pathLabel() const { return m_pathLabel; }
    const QString& nextCaption() const { return m_nextCaption; }
    const QStringList& appNames() const { return m_sAppNames; }
    bool restoreDBOpen() const { return m_bRestoreDBOpen; }
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    void close();
    void changed();
    bool folderStep();

    std::function<void()> m_close;
    std::function<void()> m_changed;
    int16_t m_nPage = 0;
    bool m_bBackup = false;
    int32_t m_nAction = 0;
    bool m_bRestoreDBOpen = false;
    QStringList m_sAppNames;
    int m_chosen = 0;
    QString m_appName;
    QString m_folder;
    QString m_pathLabel;
    QString m_nextCaption = QStringLiteral("Next");
    View m_view;
};

}  // namespace telvaro
