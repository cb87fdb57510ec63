/*
 * Checks an application's enabled sinter-film sites against each other, pair by pair, and stops at
 * the first overlap. Each site is turned into a rectangle from its position and its die's sinter
 * parameters, read from the server as texts. Missing objects and parameters are thrown as errors
 * inside the helpers. The public function alone catches them, shows them and reports Failed, so a
 * check that broke off is never mistaken for one that found nothing.
 */
#include "pages/sinter_overlap.h"

#include "config/device_listener_steps.h"
#include "grids/ctl_flex_grid.h"
#include "programming/programming_faces.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <string>

namespace telvaro {

namespace {

constexpr const char* kProcedure = "mdlFGApp.CheckSinterSitesOverlap";
constexpr int32_t kSinterSitesGrid = 3;
constexpr int32_t kInfoLevel = 1;

// Never returns, so the code after a call to it may rely on the object being there.
[[noreturn]] void notSet(const std::string& what)
{
    throw RuntimeError(91, QString::fromStdString("Object variable not set: " + what), kProcedure);
}

// One film: the site's die and the rectangle it covers, in machine units.
struct Film {
    // x0, y0 is the site's own position and x1, y1 the opposite corner. The name serves the log
    // line and the error texts.
    std::string die;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

double sinterValue(IParams& list, const char* name, const std::string& die)
{
    comrt::ComPtr<IParameter> parameter;
    check(list.Find(comrt::Bstr(name).get(), parameter.put()), "IParams::Find");
    // A missing parameter is an error and not a zero, because a zero pitch or count would shrink
    // the film to nothing and hide an overlap.
    if (!parameter) notSet("\"" + std::string(name) + "\" of die " + die);
    comrt::Bstr text;
    check(parameter->get_Val(text.put()), "IParameter::Val");
    return devicelisteners::realOf(text.utf8());
}

comrt::ComPtr<ISiteParameter> siteAt(ISiteParams& sites, int32_t index)
{
    comrt::Variant item;
    check(sites.Item(index, item.put()), "ISiteParams::Item");
    IUnknown* unknown = item.vt() == VT_DISPATCH  ? static_cast<IUnknown*>(item->pdispVal)
                        : item.vt() == VT_UNKNOWN ? item->punkVal
                                                  : nullptr;
    auto site = comrt::queryInterface<ISiteParameter>(unknown);
    // An index without a site is an error here, unlike pagekit::siteAt, which returns empty: a
    // site left out would make the check incomplete.
    if (!site) notSet("sinter-film site " + std::to_string(index));
    return site;
}

bool enabledOf(ISiteParameter& site)
{
    VARIANT_BOOL enabled = VARIANT_FALSE;
    check(site.get_Enabled(&enabled), "ISiteParameter::Enabled");
    // An automation True is -1, not 1, so the value is compared with VARIANT_FALSE.
    return enabled != VARIANT_FALSE;
}

Film filmOf(ISiteParameter& site)
{
    Film film;
    comrt::Bstr name;
    check(site.get_Name(name.put()), "ISiteParameter::Name");
    film.die = name.utf8();
    check(site.get_X(&film.x0), "ISiteParameter::X");
    check(site.get_Y(&film.y0), "ISiteParameter::Y");

    // The die is looked up for disabled sites too: a site without its die is an error.
    if (!g_Bonder) notSet("g_Bonder");
    comrt::ComPtr<IDie> die;
    const HRESULT found = g_Bonder->getDieByName(name.get(), die.put());
    // The result is tested by hand so that a failed call and an empty answer both end in an error
    // that names the die.
    if (FAILED(found) || !die) notSet("die " + film.die);
    comrt::ComPtr<IParams> list;
    check(die->get_SinterParList(list.put()), "IDie::SinterParList");
    if (!list) notSet("sinter parameters of die " + film.die);
    const double columnPitch = sinterValue(*list, "X Index", film.die);
    const double rowPitch = sinterValue(*list, "Y Index", film.die);
    const int32_t columns = toLong(sinterValue(*list, "Number of Columns", film.die));
    const int32_t rows = toLong(sinterValue(*list, "Number of Rows", film.die));
    // With X 10, 4 columns and a pitch of 2.5 the film runs from 10 to 20. The comparisons in
    // checkFilms count on x1 and y1 not lying below x0 and y0, which holds while counts and
    // pitches are not negative.
    film.x1 = film.x0 + columns * columnPitch;
    film.y1 = film.y0 + rows * rowPitch;
    return film;
}

void logOverlap(const char* lead, const Film& a, const Film& b)
{
    AddLogMessage(lead + a.die + " and " + b.die, kInfoLevel);
}

SinterOverlap checkFilms(IApplication* app)
{
    if (!app) notSet("EditedApp");
    comrt::ComPtr<ISiteParams> sites;
    telvaro::check(app->get_SinterSites(sites.put()), "IApplication::SinterSites");
    if (!sites) notSet("SinterSites");
    int32_t count = 0;
    telvaro::check(sites->Count(&count), "ISiteParams::Count");
    for (int32_t j = 0; j < count; ++j) {
        // Every site's die is measured, a disabled site's too.
        auto first = siteAt(*sites, j);
        const Film a = filmOf(*first);
        if (!enabledOf(*first)) continue;
        // Starting after j compares each pair once and no site with itself.
        for (int32_t k = j + 1; k < count; ++k) {
            auto second = siteAt(*sites, k);
            if (!enabledOf(*second)) continue;
            const Film b = filmOf(*second);
            // The film that starts further left must reach past the start of the other. Films 0 to
            // 10 and 10 to 20 only touch, as 10 > 10 is false; if the second starts at 9 they
            // overlap in X.
            const bool across = a.x0 < b.x0 ? a.x1 > b.x0 : b.x1 > a.x0;
            if (!across) continue;
            if (a.y0 < b.y0 && a.y1 > b.y0) {
                logOverlap(" overlap between : ", a, b);
                return SinterOverlap::Found;
            }
            // The same test in Y for a film a that starts level with b or above it: a from 5 to 15
            // and b from 0 to 8 overlap, since 8 > 5. Equal starts belong to this branch, so no
            // pair falls between the two.
            if (a.y0 >= b.y0 && b.y1 > a.y0) {
                logOverlap(" Overlap between : ", a, b);
                return SinterOverlap::Found;
            }
        }
    }
    return SinterOverlap::None;
}

}  // namespace

SinterOverlap CheckSinterSitesOverlap(IApplication* app)
{
    try {
        // A value still being typed in the sinter-film grid takes part.
        if (IProgrammingScreen* screen = programmingScreen())
            if (grids::ctlFlexGrid* grid = screen->GetAppFlexGrid(kSinterSitesGrid)) grid->ChangeData();
        return checkFilms(app);
    } catch (const RuntimeError& e) {
        // A RuntimeError is shown as it was thrown, with its own number and text; other standard
        // exceptions are shown under number 5. Both paths then run on to Failed.
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), kProcedure);
    }
    // Not checked: the caller must not save as if it had been.
    return SinterOverlap::Failed;
}

}  // namespace telvaro
