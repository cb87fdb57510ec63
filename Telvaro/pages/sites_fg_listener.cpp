#include "pages/sites_fg_listener.h"

#include "grids/flex_grid_model.h"

namespace telvaro {

int32_t siteGridColumn(SiteListMode mode, int32_t c)
{
    const bool app = int32_t(mode) >= int32_t(SiteListMode::AppBondSites) &&
                     int32_t(mode) <= int32_t(SiteListMode::AppSinterSites);
    return app && c > 0 ? c + 1 : c;
}

int32_t PendingSiteRows(const grids::FlexGridModel& grid, ISiteParams* sites)
{
    int32_t count = 0;
    if (sites) sites->Count(&count);
    return grid.Rows() - 1 > count ? grid.Rows() - 1 - count : 0;
}

bool sameSiteName(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).trimmed().compare(QString::fromStdString(b).trimmed(), Qt::CaseInsensitive) == 0;
}

void CSitesFGListener::SetSitesList(ISC* owner, ISiteParams* sites) { setSites(comrt::ComPtr<ISC>(owner), sites); }
void CSitesFGListener::SetSitesList(IMC* owner, ISiteParams* sites) { setSites(comrt::ComPtr<IMC>(owner), sites); }
void CSitesFGListener::SetSitesList(ITray* owner, ISiteParams* sites) { setSites(comrt::ComPtr<ITray>(owner), sites); }
void CSitesFGListener::SetSitesList(IApplication* owner, ISiteParams* sites)
{
    setSites(comrt::ComPtr<IApplication>(owner), sites);
}

void CSitesFGListener::setSites(Owner owner, ISiteParams* sites)
{
    m_owner = std::move(owner);
    m_sites = comrt::ComPtr<ISiteParams>(sites);
}

bool CSitesFGListener::ReadyToSave(const grids::FlexGridModel&) const { return true; }
int32_t CSitesFGListener::PendingRows(const grids::FlexGridModel& grid) const
{
    return PendingSiteRows(grid, m_sites.get());
}
QStringList CSitesFGListener::GetDeviceTypes() const { return {}; }

void CSitesFGListener::OnDataChangeRequest(grids::FlexGridModel&, grids::FlexGridTextEditor&,
                                           grids::FlexGridListEditor&)
{
}
void CSitesFGListener::OnDataChanged(grids::FlexGridModel&) {}
void CSitesFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
