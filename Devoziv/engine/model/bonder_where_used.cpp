// Which recipe objects use a given one: the bonder's where-used queries, asked before an
// object is deleted or renamed. Each answers with the users' names joined into one text
// and whether any was found; nothing is changed.

#include "engine/db/bonder.h"
#include "engine/db/carriers.h"

#include <string>

namespace {

// Walks the collection in set order and joins the names of the elements for which match
// holds, separator between two names only. Each element is given back after its test.
template <class T, class ListObject, class Match>
bool collect(ListObject* list, PtString& names, const char* separator, Match&& match)
{
    std::string joined;
    bool found = false;
    if (list) {
        for (uint32_t i = 0; i < list->m_items.GetNum(); ++i) {
            T* element = nullptr;
            if (list->m_items.Get(element, i) != 0 || !element)
                continue;
            if (match(*element)) {
                if (found)
                    joined += separator;
                joined += element->getName().str();
                found = true;
            }
            list->m_items.Unget(element);
        }
    }
    names = PtString(joined);
    return found;
}

template <class T, class ListObject>
bool collectBySite(ListObject* list, SiteParams& (T::*sites)(), const PtString& name, PtString& names)
{
    return collect<T>(list, names, ", ", [&](T& element) { return (element.*sites)().hasSite(name); });
}

// True when the application's parameter of that name has exactly this value text.
bool parameterIs(Application& app, const char* parameter, const PtString& value)
{
    Parameter* p = app.getGeneralParList().getPar(PtString(parameter));
    if (!p)
        return false;
    const bool same = p->getValString() == value;
    p->Forget();
    return same;
}

}  // namespace

bool Bonder::singleCellsContainingDie(const PtString& dieName, PtString& names)
{
    return collectBySite<SC>(m_scList, &SC::getSitesList, dieName, names);
}

bool Bonder::multiCellsContainingSC(const PtString& scName, PtString& names)
{
    return collectBySite<MC>(m_mcList, &MC::getSitesList, scName, names);
}

bool Bonder::traysContainingDieCarrier(const PtString& carrierName, PtString& names)
{
    return collectBySite<Tray>(m_trayList, &Tray::getSitesList, carrierName, names);
}

bool Bonder::applicationsContainingTray(const PtString& trayName, PtString& names)
{
    return collectBySite<Application>(m_applicationList, &Application::getPUSites, trayName, names);
}

bool Bonder::applicationsContainingMC(const PtString& mcName, PtString& names)
{
    return collectBySite<Application>(m_applicationList, &Application::getBondSites, mcName, names);
}

bool Bonder::applicationsContainingDieOnSinter(const PtString& dieName, PtString& names)
{
    return collectBySite<Application>(m_applicationList, &Application::getSinterSites, dieName, names);
}

bool Bonder::diceContainingTip(Tip* tip, PtString& names)
{
    return collect<Die>(m_dieList, names, ", ", [&](Die& die) { return tip && die.usesTip(tip); });
}

bool Bonder::diceContainingPaste(Paste* paste, PtString& names)
{
    return collect<Die>(m_dieList, names, ", ", [&](Die& die) { return paste && die.usesPaste(paste); });
}

bool Bonder::applicationsContainingTip(Tip* tip, PtString& names)
{
    return collect<Application>(m_applicationList, names, ", ",
                                [&](Application& app) { return tip && parameterIs(app, "Tip", tip->m_name); });
}

bool Bonder::applicationsContainingPaste(Paste* paste, PtString& names)
{
    return collect<Application>(m_applicationList, names, ", ",
                                [&](Application& app) { return paste && parameterIs(app, "Paste", paste->m_name); });
}

PtString Bonder::GetDiceOnDevice(DIE_CARRIERS_TYPE type)
{
    PtString names;
    collect<Die>(m_dieList, names, "|", [&](Die& die) {
        const DIE_CARRIERS_TYPE own = die.getCarrierType();
        return own == type || (type == DIE_CARRIER_WAFFLE && own == DIE_CARRIER_GEL_PACK);
    });
    return names;
}
