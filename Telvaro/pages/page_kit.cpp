/*
 * Turns texts into server strings and back as UTF-8 and reads site lists for the page modules.
 * Server results pass through check() with the name of the call, and a missing bonder or screen
 * throws instead of returning null.
 */
#include "pages/page_kit.h"

#include "config/param_grid_binding.h"
#include "grids/param_grid_fill.h"
#include "programming/programming_faces.h"
#include "shell/error_box.h"
#include "shell/globals.h"

namespace telvaro::pagekit {

comrt::Bstr bstr(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}

QString text(const comrt::Bstr& b)
{
    return QString::fromStdString(b.utf8());
}

IBonder& bonder()
{
    if (!g_Bonder) throw objectNotSet("g_Bonder");
    return *g_Bonder;
}

IProgrammingScreen& screen()
{
    IProgrammingScreen* s = programmingScreen();
    if (!s) throw objectNotSet("ctlProgramming");
    return *s;
}

int32_t siteCount(ISiteParams& sites)
{
    int32_t count = 0;
    check(sites.Count(&count), "ISiteParams.Count");
    return count;
}

comrt::ComPtr<ISiteParameter> siteAt(ISiteParams& sites, int32_t index)
{
    comrt::Variant item;
    check(sites.Item(index, item.put()), "ISiteParams.Item");
    const VARIANT* v = item.get();
    // Only an object variant with a pointer in it is queried. Anything else gives an empty result,
    // which the caller has to test before use.
    if ((v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) || !v->punkVal) return {};
    return comrt::queryInterface<ISiteParameter>(v->punkVal);
}

QString aliasOf(ISiteParameter& site)
{
    comrt::Bstr alias;
    check(site.get_alias(alias.put()), "ISiteParameter.alias");
    return text(alias);
}

QStringList aliasParts(const QString& aliases)
{
    QStringList parts;
    for (const QString& part : grids::SplitText(aliases, QStringLiteral("|"))) {
        // "A|B|" gives A and B; "A||C" gives only A, since nothing after an empty part is read.
        if (part.isEmpty()) break;
        parts << part;
    }
    return parts;
}

}  // namespace telvaro::pagekit
