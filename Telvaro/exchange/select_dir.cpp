/*
 * Builds a sorted pick list of object names of one kind and keeps which of them are selected. Init
 * stores the kind, path and operation and calls FillList, which reads the names from a folder's
 * files or from the server. The selection flags run parallel to the entries by index, so both are
 * always replaced together. ok() turns the flags into the list of chosen names, and cancel()
 * empties that list.
 */
#include "exchange/select_dir.h"

#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"
#include "win/paths.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace telvaro {

namespace {

struct KindText {
    const char* label;
    const char* extension;
};

// The position is the kind number, 0 for a die up to 6 for a set-up. databaseNames switches on the
// same numbers, so an entry moved here would pair a label with another kind's objects.
constexpr KindText kKinds[] = {
    {"Select Die", "die"},          {"Select Carrier", "car"}, {"Select Single Cell", "sc"},
    {"Select Multi Cell", "mc"},    {"Select Tray", "tr"},     {"Select Application", "app"},
    {"Select Setup", "stp"},
};

// Guards each index into kKinds, negative kinds included.
bool knownKind(int32_t kind)
{
    return kind >= 0 && kind < int32_t(std::size(kKinds));
}

// The list box's order: by text ignoring case, then exactly, so equal names keep one order.
bool listOrder(const QString& a, const QString& b)
{
    // For "b", "a" and "A" the first comparison puts "b" last and finds the other two equal; the
    // exact one then puts "A" before "a".
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// The names of the server's objects of one kind, read by position.
template <class Item>
void addNames(QStringList& names, HRESULT (IBonder::*count)(int32_t*),
              HRESULT (IBonder::*byIndex)(int32_t, Item**), std::string_view call)
{
    int32_t n = 0;
    check((g_Bonder.get()->*count)(&n), call);
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<Item> item;
        check((g_Bonder.get()->*byIndex)(i, item.put()), call);
        // A position without an object is passed over, so the list may be shorter than the count.
        if (!item) continue;
        comrt::Bstr name;
        check(item->get_Name(name.put()), call);
        names.append(QString::fromStdString(name.utf8()));
    }
}

QStringList databaseNames(int32_t kind)
{
    QStringList names;
    // Returns before the server is looked at, so these kinds give an empty list even with no
    // server connected.
    if (kind == 6 || !knownKind(kind)) return names;  // set-ups are not objects of the database
    if (!g_Bonder)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                           QStringLiteral("frmSelectDir.FillList"));
    switch (kind) {
    case 0: addNames<IDie>(names, &IBonder::get_DieNumber, &IBonder::getDieByIndex, "IBonder.getDieByIndex"); break;
    case 1:
        addNames<IDieCarrier>(names, &IBonder::get_DieCarrierNumber, &IBonder::getDieCarrierByIndex,
                              "IBonder.getDieCarrierByIndex");
        break;
    case 2:
        addNames<ISC>(names, &IBonder::get_SCNumber, &IBonder::getSingleCellByIndex, "IBonder.getSingleCellByIndex");
        break;
    case 3:
        addNames<IMC>(names, &IBonder::get_MCNumber, &IBonder::getMultiCellByIndex, "IBonder.getMultiCellByIndex");
        break;
    case 4: addNames<ITray>(names, &IBonder::get_TrayNumber, &IBonder::getTrayByIndex, "IBonder.getTrayByIndex"); break;
    case 5:
        addNames<IApplication>(names, &IBonder::get_ApplicationsNumber, &IBonder::getApplicationByIndex,
                               "IBonder.getApplicationByIndex");
        break;
    default: break;
    }
    return names;
}

// Lists the files that carry the kind's extension, without the extension. A path that is refused
// or is no folder raises error 76, so it is not mistaken for an empty folder.
QStringList folderNames(const QString& folder, const QString& extension)
{
    const std::string path = folder.toStdString();
    // The folder the operator chose, inside the data root or not.
    const auto local = win::tryChosenPath(path);
    std::error_code ec;
    if (!local || !std::filesystem::is_directory(*local, ec))
        throw RuntimeError(76, QStringLiteral("Path not found"), QStringLiteral("frmSelectDir.FillList"));
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(*local, ec)) {
        // A subfolder named like an exchange file is not an object.
        if (!entry.is_regular_file(ec)) continue;
        const QString name = entryNameOfFile(QString::fromStdString(entry.path().filename().string()), extension);
        // Empty stands for another extension, and also for a file such as ".die" with nothing
        // before the dot.
        if (!name.isEmpty()) names.append(name);
    }
    // A folder that cannot be opened gives an iterator already at its end, so the loop does not
    // run and only ec tells this from an empty folder.
    if (ec) throw RuntimeError(76, QStringLiteral("Path not found"), QStringLiteral("frmSelectDir.FillList"));
    return names;
}

}  // namespace

QString selectDirLabel(int32_t kind)
{
    return knownKind(kind) ? QString::fromUtf8(kKinds[kind].label) : QString();
}

QString selectDirExtension(int32_t kind)
{
    return knownKind(kind) ? QString::fromUtf8(kKinds[kind].extension) : QString();
}

// Splits at the last dot, so dots within a name survive: "W1.v2.die" with "die" gives "W1.v2".
// "W1.DIE", a name without a dot and an empty extension all give an empty string.
QString entryNameOfFile(const QString& fileName, const QString& extension)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || extension.isEmpty()) return {};
    if (fileName.mid(dot + 1) != extension) return {};  // exact, case-sensitive
    return fileName.left(dot);
}

// The arguments are references but are only read here; the choice is returned through m_sObjNames.
void SelectDir::Init(int32_t& nObjType, QString& sPath, int32_t& nOperation)
{
    m_nObjType = nObjType;
    m_sPath = sPath;
    m_nOperation = nOperation;
    FillList();
}

// The old entries, flags and chosen names are cleared before the new names are read, so a throw
// leaves an empty list and not one of another kind. An unknown kind keeps the previous label.
void SelectDir::FillList()
{
    if (knownKind(m_nObjType)) m_label = selectDirLabel(m_nObjType);
    m_entries.clear();
    m_selected.clear();
    m_sObjNames.clear();
    QStringList names = m_nOperation == kSelectDirFolderMode ? folderNames(m_sPath, selectDirExtension(m_nObjType))
                                                             : databaseNames(m_nObjType);
    std::sort(names.begin(), names.end(), listOrder);
    m_entries = names;
    // One flag per entry, all off; ok() relies on the equal sizes and indexes without a check.
    m_selected.assign(size_t(m_entries.size()), false);
}

// An index outside the list reads as not selected, and setSelected ignores it, so toggle() is
// harmless with -1.
bool SelectDir::isSelected(int index) const
{
    return index >= 0 && index < int(m_selected.size()) && m_selected[size_t(index)];
}

void SelectDir::setSelected(int index, bool selected)
{
    if (index >= 0 && index < int(m_selected.size())) m_selected[size_t(index)] = selected;
}

void SelectDir::toggle(int index)
{
    setSelected(index, !isSelected(index));
}

void SelectDir::selectAll()
{
    std::fill(m_selected.begin(), m_selected.end(), true);
}

void SelectDir::unselectAll()
{
    std::fill(m_selected.begin(), m_selected.end(), false);
}

int SelectDir::selectedCount() const
{
    return int(std::count(m_selected.begin(), m_selected.end(), true));
}

// With nothing selected it returns false and leaves m_sObjNames as it was. Otherwise the names are
// collected afresh in list order, not in the order of the clicks.
bool SelectDir::ok()
{
    if (selectedCount() == 0) return false;
    m_sObjNames.clear();
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_selected[size_t(i)]) m_sObjNames.append(m_entries[i]);
    return true;
}

// Only the chosen names are dropped; the entries and their flags stay.
void SelectDir::cancel()
{
    m_sObjNames.clear();
}

}  // namespace telvaro
