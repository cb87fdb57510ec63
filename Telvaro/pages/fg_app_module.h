#pragma once
// What the two halves of the Application page share (fg_app.cpp: the edited application;
// fg_app_sites.cpp: its site grids): the module's state and its reach into the server and
// the programming screen. Not for other modules: they use fg_app.h.

#include "config/fg_listener.h"
#include "config/param_grid_binding.h"
#include "grids/flex_grid_commander.h"
#include "pages/page_kit.h"
#include "pages/sc_dlg_listener.h"
#include "pages/sites_fg_listener.h"
#include "programming/programming_faces.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace telvaro::appdetail {

// GetAppFlexGrid(0), the select dialog and caption index of the page.
inline constexpr int32_t kAppParamGrid = 0;
inline constexpr int32_t kAppPanel = 4;

enum SiteKind : int32_t { Bond = 0, PickUp = 1, Sinter = 2 };

// What tells the three site grids apart.
struct SiteKindInfo {
    const char* name;               // "Bond", "PU", "Sinter": procedure names
    int32_t grid;                   // GetAppFlexGrid index
    SiteListMode mode;              // the listener's mode and the site panel's index
    QStringList titles;
    std::vector<uint8_t> widths;
    int32_t frozenCols;
    const char* notDefinedText;
    const char* notDefinedTitle;
    bool writesT;
    HRESULT (IApplication::*list)(ISiteParams**);
    HRESULT (IApplication::*add)(BSTR);
    HRESULT (IApplication::*insert)(BSTR, int32_t);
};

struct SiteGridState {
    SiteGridState(SiteKindInfo kindInfo) : info(std::move(kindInfo)) {}
    SiteKindInfo info;
    grids::CFlexGridCommander commander;
    CSitesFGListener listener;
};

struct AppModule {
    AppModule();
    comrt::ComPtr<IApplication> edited;
    CFGListener paramListener;
    grids::CFlexGridCommander paramCommander;
    std::array<SiteGridState, 3> kinds;
    std::function<int32_t()> insertPlace;
    int32_t lastPlace = 0;
};

AppModule& module();
inline SiteGridState& kind(SiteKind k)
{
    return module().kinds[size_t(k)];
}

using pagekit::aliasOf;
using pagekit::aliasParts;
using pagekit::bonder;
using pagekit::bstr;
using pagekit::siteAt;
using pagekit::screen;
using pagekit::siteCount;
using pagekit::text;
grids::ctlFlexGrid& grid(int32_t index);
// An option of the machine (IEquipment's Boolean properties).
bool equipmentFlag(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call);
inline bool silverSintering()
{
    return equipmentFlag(&IEquipment::get_SilverSinteringEnabled, "IEquipment.SilverSinteringEnabled");
}
comrt::ComPtr<ISiteParams> sitesOf(SiteKind k, IApplication& app);

}  // namespace telvaro::appdetail
