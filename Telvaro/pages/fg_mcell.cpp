#include "pages/fg_mcell.h"

#include "pages/page_module.h"

namespace telvaro {

namespace mdlFGMCell {

void setInsertPlaceSource(std::function<int32_t()>) {}
void InitMCPage() {}
comrt::ComPtr<IMC> GetEditedMC() { return {}; }
QStringList GetMCNames() { return {}; }
void FillMCSelectOptions() {}
void ShowMCCaption(QString&) {}
void CreateMC(const QString&) {}
void CreateMCFrom(const QString&, const QString&) {}
void RemoveMC(const QString&, bool&) {}
bool SaveMC(const QString&) { return false; }
void ReloadMC(const QString&) {}
void LoadMC(const QString&) {}
void ShowMC(const QString&) {}
void FillMCSitesGrid() {}
void RefreshMCSites() {}
void AddMCSiteRow(int32_t) {}
bool CommitNewMCSites() { return true; }
void SetMCSitesCellName(const QString&, const QString&) {}
void SetMCSitesEnabled(const QString&, bool) {}
void InvertMCSites() {}
void RemoveSelectedMCSites(const QString&) {}
void UndoMCSites() {}
int32_t NewMCSiteRows() { return 0; }

}  // namespace mdlFGMCell

void installMCellPage() {}

}  // namespace telvaro
