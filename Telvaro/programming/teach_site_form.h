#pragma once
// ctlTeachSiteNew: the row of site buttons under a site grid of the programming screen:
// Add (menu "Insert Before" / "Insert After"), Teach, Remove (menu "Remove Selected" /
// "Remove All"), Verify, Enable, Disable, Invert, GoTo and a Save/Undo pair. It holds no
// site data: every click becomes one of its ten signals, which the screen handles with
// the panel's index. Button rules are in teach_site.h.
//
//   auto* panel = new ctlTeachSiteNew(frame);
//   panel->setSiteListSource([] { return editedSitesList(); });   // for "Remove Selected"
//   connect(panel, &ctlTeachSiteNew::RemoveSiteRequest, ...);

#include "programming/teach_site.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QAction;
class QFrame;
class QMenu;
class QPushButton;

namespace telvaro {

class SaveUndoControl;

class ctlTeachSiteNew final : public QWidget, private TeachSiteButtonStates {
    Q_OBJECT
public:
    explicit ctlTeachSiteNew(QWidget* parent = nullptr);

    void EnableButtons();
    void DisableButtons();
    [[nodiscard]] bool IsButtonEnabled(int32_t btnID) const;
    void SetButtonEnabled(int32_t btnID, bool Enabled);
    void SetUndoSaveEnabled(bool IsEnable);
    void SetWizardsButtonsEnabled(bool bEnabled);
    void SetAllButtonsStatusToTS(bool bval);
    // Enabled of every constituent control (mdlGlobals.EnableAllControls).
    void Enabled(bool val);
    QList<QWidget*> Controls() const;

    // The edited object's site list that "Remove Selected" asks for unsaved changes; none
    // (or an empty answer) lets the request through.
    using SiteListSource = std::function<comrt::ComPtr<ISiteParams>()>;
    void setSiteListSource(SiteListSource source) { m_sites = std::move(source); }

    QPushButton* button(TeachSiteButton b) const { return m_buttons[size_t(b)]; }
    SaveUndoControl* saveUndo() const { return m_saveUndo; }
    QMenu* addMenu() const { return m_mnuAdd; }
    QMenu* removeMenu() const { return m_mnuRemove; }

signals:
    void AddNewSiteRequest(int32_t& nInsertPlace);
    void TeachSiteRequest();
    void OkButtonPressed(bool& bCancel);
    void CancelButtonPressed();
    void VerifySitesRequest();
    void RemoveSiteRequest();
    void RemoveAllSites();
    void SetAllSitesEnable(bool& bEnable, bool& bCancel);
    void InvertSites(bool& bCancel);
    void MoveTo();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool buttonEnabled(TeachSiteButton b) const override;
    void setButtonEnabled(TeachSiteButton b, bool enabled) override;
    void ArrangeControls();
    void insertSite(int32_t place);
    void removeSelected();

    TeachSiteRules m_rules;
    QFrame* m_frame;
    std::array<QPushButton*, kTeachSiteButtonCount> m_buttons{};
    SaveUndoControl* m_saveUndo;
    QMenu* m_mnuAdd;
    QMenu* m_mnuRemove;
    SiteListSource m_sites;
    bool m_arranging = false;
};

}  // namespace telvaro
