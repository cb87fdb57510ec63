#pragma once
// frmSelectDir's logic: the names a user may choose from, either the server's objects of
// one kind (database mode) or the exchange files of that kind in a folder (folder mode),
// kept sorted, with the user's multiple selection and the names chosen at OK.
//
//   telvaro::SelectDir list;
//   int32_t kind = 2, operation = 0;
//   QString folder;
//   list.Init(kind, folder, operation);     // the server's single cells
//   list.selectAll();
//   if (list.ok()) names = list.GetObjName();

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace telvaro {

// Kinds: 0 die, 1 carrier, 2 single cell, 3 multi cell, 4 tray, 5 application, 6 set-up.
inline constexpr int32_t kSelectDirFolderMode = 1;

// "Select Die", ...; empty for a kind outside 0 to 6.
QString selectDirLabel(int32_t kind);
// "die", "car", "sc", "mc", "tr", "app", "stp"; empty outside 0 to 6.
QString selectDirExtension(int32_t kind);
// The entry name of a file for an extension: the name without its last "."-part when that
// part equals the extension exactly; empty when it does not (or the name has no ".").
QString entryNameOfFile(const QString& fileName, const QString& extension);

class SelectDir {
public:
    // Keeps the three values and fills the list. A folder that cannot be read, or a failed
    // server call, raises RuntimeError to the caller (the list is then left empty).
    void Init(int32_t& nObjType, QString& sPath, int32_t& nOperation);

    // The label's text (kept as it was for a kind outside 0 to 6).
    const QString& label() const { return m_label; }
    // The entries in sorted order and whether each is selected.
    const QStringList& entries() const { return m_entries; }
    bool isSelected(int index) const;
    void setSelected(int index, bool selected);
    // A click: toggles the entry.
    void toggle(int index);
    void selectAll();
    void unselectAll();
    int selectedCount() const;

    // OK: false (nothing changes, the dialog stays) when nothing is selected; otherwise the
    // selected entries in list order become the chosen names and the dialog may close.
    bool ok();
    // Cancel: no names chosen.
    void cancel();

    // The names chosen at OK; none after Cancel or before OK.
    QStringList GetObjName() const { return m_sObjNames; }

private:
    void FillList();

    int32_t m_nObjType = -1;
    QString m_sPath;
    int32_t m_nOperation = 0;
    QString m_label;
    QStringList m_entries;
    std::vector<bool> m_selected;
    QStringList m_sObjNames;
};

}  // namespace telvaro
