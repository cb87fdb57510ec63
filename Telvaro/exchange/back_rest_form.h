#pragma once
// "Backup and restore": the form over BackRest. One folder tree over the file system
// (starting in the data root) takes the place of a folder list and a drive list.
//
//   telvaro::BackRestForm form(owner);
//   telvaro::dialogs().execDialog(form);

#include "exchange/back_rest.h"

#include <QDialog>

#include <array>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace telvaro {

class BackRestForm final : public QDialog {
    Q_OBJECT
public:
    explicit BackRestForm(QWidget* parent = nullptr);

    BackRest& logic() { return m_logic; }
    QRadioButton* option(int i) const { return m_options[size_t(i)]; }
    QTreeView* folders() const { return m_dir; }
    QComboBox* appNames() const { return m_cmbAppNames; }
    QLabel* pathLabel() const { return m_lblPath; }
    QPushButton* nextButton() const { return m_cmdNext; }
    QPushButton* cancelButton() const { return m_cmdCancel; }
    // Moves the folder tree to a local folder (as the user's click would).
    void selectFolder(const QString& folder);

protected:
    void reject() override;

private:
    void refresh();

    BackRest m_logic;
    std::array<QRadioButton*, 3> m_options{};
    QFileSystemModel* m_model;
    QTreeView* m_dir;
    QComboBox* m_cmbAppNames;
    QLabel* m_lblPath;
    QPushButton* m_cmdNext;
    QPushButton* m_cmdCancel;
    bool m_closing = false;
    bool m_refreshing = false;
    bool m_namesFilled = false;
};

// Opens the dialog modally over owner (the File menu's "Backup / Restore...").
void ShowBackRest(QWidget* owner);

}  // namespace telvaro
