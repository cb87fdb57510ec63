#pragma once
// The exchange module's small readers of server objects: names, list items and set items by
// position. A failed call throws the program's RuntimeError (ComError); an item that is not
// there is "Object variable or With block variable not set".

#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QString>

#include <array>
#include <vector>

namespace telvaro::exchange {

// The die file's nine parameter containers in their fixed order, with the die's lists.
struct DieListElement {
    const char* element;
    HRESULT (IDie::*get)(IParams**);
};
inline constexpr std::array<DieListElement, 9> kDieListElements = {{
    {"General_Parameters", &IDie::get_GeneralParList},     {"Bond_Parameters", &IDie::get_BondParList},
    {"PU_Parameters", &IDie::get_PUParList},               {"Flipper_Parameters", &IDie::get_FlipperParList},
    {"Fluxing_Parameters", &IDie::get_FluxingParList},     {"Sinter_Parameters", &IDie::get_SinterParList},
    {"Precising_Parameters", &IDie::get_PrecisingParList}, {"Stamping_Parameters", &IDie::get_StampingParList},
    {"Cycle_Parameters", &IDie::get_CycleParList},
}};

// The die's cycle parameter naming the post-bond inspection file.
inline constexpr const char* kPostBondFileName = "Post-Bond Inspection File Name";

inline comrt::Bstr bstr(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}

inline QString text(const comrt::Bstr& b)
{
    return QString::fromStdString(b.utf8());
}

[[noreturn]] inline void notSet(const char* call)
{
    throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), QString::fromUtf8(call));
}

inline IBonder& bonder()
{
    if (!g_Bonder) notSet("g_Bonder");
    return *g_Bonder.get();
}

template <class T>
QString nameOf(T* object, const char* call)
{
    comrt::Bstr name;
    check(object->get_Name(name.put()), call);
    return text(name);
}

// The item at index of a VARIANT-giving collection, as interface T (null when empty).
template <class T>
comrt::ComPtr<T> asInterface(const comrt::Variant& item, const char* call)
{
    comrt::ComPtr<T> out;
    const VARIANT* v = item.get();
    IUnknown* unknown = v->vt == VT_DISPATCH  ? static_cast<IUnknown*>(v->pdispVal)
                        : v->vt == VT_UNKNOWN ? v->punkVal
                                              : nullptr;
    if (unknown) check(unknown->QueryInterface(T::iid, out.putVoid()), call);
    return out;
}

// The parameters of a list, in order.
inline std::vector<comrt::ComPtr<IParameter>> parametersOf(IParams* list)
{
    std::vector<comrt::ComPtr<IParameter>> out;
    int32_t count = 0;
    check(list->Count(&count), "IParams.Count");
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        check(list->Item(i, item.get()), "IParams.Item");
        out.push_back(asInterface<IParameter>(item, "IParameter"));
        if (!out.back()) notSet("IParams.Item");
    }
    return out;
}

inline std::vector<comrt::ComPtr<ISiteParameter>> sitesOf(ISiteParams* list)
{
    std::vector<comrt::ComPtr<ISiteParameter>> out;
    int32_t count = 0;
    check(list->Count(&count), "ISiteParams.Count");
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        check(list->Item(i, item.get()), "ISiteParams.Item");
        out.push_back(asInterface<ISiteParameter>(item, "ISiteParameter"));
        if (!out.back()) notSet("ISiteParams.Item");
    }
    return out;
}

// The items of a set; the set is kept with them (objects read from the database stay
// loaded while their set is held).
template <class T>
struct SetItems {
    comrt::ComPtr<ISetEnumeration> holder;
    std::vector<comrt::ComPtr<T>> items;
};

template <class T>
SetItems<T> setItems(comrt::ComPtr<ISetEnumeration> set, const char* call)
{
    SetItems<T> out;
    out.holder = set;
    if (!set) return out;
    int32_t count = 0;
    check(set->get_Count(&count), "ISetEnumeration.Count");
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        check(set->Item(*comrt::Variant::i4(i).get(), item.get()), "ISetEnumeration.Item");
        out.items.push_back(asInterface<T>(item, call));
        if (!out.items.back()) notSet(call);
    }
    return out;
}

}  // namespace telvaro::exchange
