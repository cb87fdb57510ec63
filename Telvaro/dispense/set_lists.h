#pragma once
// What the dispense set, copy and tips-and-pastes panels share: the state of one list or
// combo box as the panel shows it (entries, selected entry, text, enabled), and the few
// server reads they all make (names of tips, pastes, sets and dice; a walk over a set
// enumeration).

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace telvaro {

// One list or combo box. Selecting an entry puts its text in the box; selecting none
// empties the text. The text of an editable box may also be typed (setText).
struct ListState {
    QStringList items;
    int index = -1;
    QString text;
    bool enabled = true;

    int count() const { return int(items.size()); }
    void clear()
    {
        items.clear();
        index = -1;
        text.clear();
    }
    void add(const QString& item) { items.push_back(item); }
    void setIndex(int i)
    {
        index = i >= 0 && i < count() ? i : -1;
        text = index >= 0 ? items[index] : QString();
    }
    // Removes an entry; the selection goes when it was that entry, the text stays.
    void removeAt(int i);
    // The first entry equal to name (exact), or -1.
    int find(const QString& name) const { return int(items.indexOf(name)); }
    bool hasName() const { return index >= 0 && !text.isEmpty(); }
};

// Names as the server gives them; an empty text for no object.
QString nameOf(ITip* tip);
QString nameOf(IPaste* paste);
QString nameOf(IDispenseSet* set);
QString nameOf(IDie* die);
QString tipNameOf(IDispenseSet* set);
QString pasteNameOf(IDispenseSet* set);

// The number of items of the enumeration (0 without one), and the object at index.
// Server failures raise RuntimeError.
int32_t itemCount(ISetEnumeration* items);
comrt::ComPtr<IUnknown> itemAt(ISetEnumeration* items, int32_t index);

// A message box of the editor through ShowMessage, modal, centred over the programming
// screen (the window's "Programming" screen; none when there is no such screen). Two
// lines are joined by a carriage return and a line feed. Answers the button pressed.
inline constexpr int32_t kStyleOkExclamation = 48;
inline constexpr int32_t kStyleOkCancelInformation = 65;
inline constexpr int32_t kAnswerCancel = 2;
int32_t editorMessage(const QString& text, int32_t style, const QString& title);
QString twoLines(const QString& first, const QString& second);

// Visits each object of the enumeration that has the interface I, in order.
template <class I>
void forEachItem(ISetEnumeration* items, const std::function<void(I*)>& visit)
{
    const int32_t count = itemCount(items);
    for (int32_t i = 0; i < count; ++i)
        if (auto item = comrt::queryInterface<I>(itemAt(items, i).get())) visit(item.get());
}

}  // namespace telvaro
