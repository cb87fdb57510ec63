/*
 * Keeps a list's selection in step when entries are removed, and wraps the server reads and the
 * message box that the panels share. Each server call goes through check together with the name of
 * the call. A missing object counts as an empty name or a count of 0, so callers can pass on what
 * they were given without testing it first; itemAt is the exception.
 */
#include "dispense/set_lists.h"

#include "shell/custom_msgbox_form.h"
#include "shell/error_box.h"

#include "comrt/variant.h"

#include <QApplication>
#include <QWidget>

namespace telvaro {

// With entry 3 selected, removing entry 1 moves the index to 2 and removing entry 3 sets it to -1.
// An index out of range changes nothing.
void ListState::removeAt(int i)
{
    if (i < 0 || i >= count()) return;
    items.removeAt(i);
    if (index == i) index = -1;
    else if (index > i) --index;
}

namespace {

template <class I>
QString nameOfObject(I* object, const char* call)
{
    if (!object) return {};
    comrt::Bstr name;
    check(object->get_Name(name.put()), call);
    return QString::fromStdString(name.utf8());
}

}  // namespace

QString nameOf(ITip* tip) { return nameOfObject(tip, "ITip.Name"); }
QString nameOf(IPaste* paste) { return nameOfObject(paste, "IPaste.Name"); }
QString nameOf(IDispenseSet* set) { return nameOfObject(set, "IDispenseSet.Name"); }
QString nameOf(IDie* die) { return nameOfObject(die, "IDie.Name"); }

QString tipNameOf(IDispenseSet* set)
{
    if (!set) return {};
    comrt::ComPtr<ITip> tip;
    check(set->get_Tip(tip.put()), "IDispenseSet.Tip");
    // A set without a tip leaves the pointer null and gives an empty name, the same as no set at
    // all.
    return nameOf(tip.get());
}

QString pasteNameOf(IDispenseSet* set)
{
    if (!set) return {};
    comrt::ComPtr<IPaste> paste;
    check(set->get_Paste(paste.put()), "IDispenseSet.Paste");
    return nameOf(paste.get());
}

int32_t itemCount(ISetEnumeration* items)
{
    if (!items) return 0;
    int32_t count = 0;
    check(items->get_Count(&count), "ISetEnumeration.Count");
    return count;
}

// The enumeration must not be null. forEachItem keeps to this because itemCount gives 0 without
// one. An item that is neither kind of object pointer comes back as a null pointer.
comrt::ComPtr<IUnknown> itemAt(ISetEnumeration* items, int32_t index)
{
    comrt::Variant item;
    check(items->Item(*comrt::Variant::i4(index), item.put()), "ISetEnumeration.Item");
    if (item.vt() == VT_DISPATCH) return comrt::ComPtr<IUnknown>(item->pdispVal);
    if (item.vt() == VT_UNKNOWN) return comrt::ComPtr<IUnknown>(item->punkVal);
    return {};
}

int32_t editorMessage(const QString& text, int32_t style, const QString& title)
{
    QWidget* owner = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The screen may be a window itself or sit inside one; the first match ends the search.
        if (top->objectName() == QLatin1String("Programming")) owner = top;
        else if (!owner) owner = top->findChild<QWidget*>(QStringLiteral("Programming"));
        if (owner) break;
    }
    return ShowMessage(text, style, title, owner);
}

QString twoLines(const QString& first, const QString& second)
{
    return first + QStringLiteral("\r\n") + second;
}

}  // namespace telvaro
