#pragma once
// Small server helpers the page modules share: texts to and from the server's strings, the
// bonder, and reading a site list (count, site by index, alias, the "A|B|" name lists of
// the site panel's calls).

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace telvaro {
class IProgrammingScreen;
}

namespace telvaro::pagekit {

comrt::Bstr bstr(const QString& text);
QString text(const comrt::Bstr& b);
// The process-wide bonder; "Object variable not set" without one.
IBonder& bonder();
// The programming screen; "Object variable not set" while there is none.
IProgrammingScreen& screen();

int32_t siteCount(ISiteParams& sites);
// The site at a 0-based index, or empty beyond the list.
comrt::ComPtr<ISiteParameter> siteAt(ISiteParams& sites, int32_t index);
QString aliasOf(ISiteParameter& site);
// The parts of "A|B|" up to the first empty one.
QStringList aliasParts(const QString& aliases);

}  // namespace telvaro::pagekit
