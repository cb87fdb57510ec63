#pragma once
// The data integrity check of one application: it walks the application's bond sites
// (with their multi cells, single cells and dice), its sinter and pick-up sites (with
// their trays and carriers), its dispense tip and paste and the bonder's reset height,
// and builds a tree whose node texts carry the findings; the nodes on the path to a
// finding are painted red. A clicked site node gives the site for "Go To", which drives
// the head (or, for a wafer site, the wafer table) there and the focus axis to the site's
// focus height.
//
//   telvaro::IntegrityCheck check;
//   check.Init("App1");                 // nothing happens for an unknown name
//   for (const IntegrityNode& n : check.tree().nodes()) ...
//   check.NodeClick(check.tree().indexOf("BondSite_1_1_1"));
//   if (check.goToEnabled()) check.cmdGoTo_Click();
//
// The rules only read from the server (the sinter match also writes log lines). Every
// check procedure traps its own failures: it reports them through ShowError and ends,
// keeping the nodes added so far.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace telvaro {

inline constexpr uint32_t kIntegrityRed = 0xFF;  // the fore colour of a node on a finding's path

// One node of the tree: key (may be empty), index of its parent (-1 for the root), text
// and fore colour (0: the tree's default).
struct IntegrityNode {
    QString key;
    int parent = -1;
    QString text;
    uint32_t colour = 0;
};

// The tree as the check builds it: nodes in the order they were added; children stand in
// the order of their addition below their parent.
class IntegrityTree {
public:
    void clear() { m_nodes.clear(); }
    // Adds a node below the node keyed parentKey (an empty parentKey adds a root).
    int add(const QString& parentKey, const QString& key, const QString& text);
    void append(const QString& key, const QString& text);
    void setText(const QString& key, const QString& text);
    void paint(const QString& key);
    int indexOf(const QString& key) const;  // -1 when no node has the key
    QString parentKey(int index) const;
    const std::vector<IntegrityNode>& nodes() const { return m_nodes; }

private:
    int require(const QString& key) const;
    std::vector<IntegrityNode> m_nodes;
};

// The site kinds a clicked node may give (m_nSiteKind).
enum IntegritySiteKind : int32_t {
    kKindDie = 0, kKindSingleCellSite = 1, kKindBondSite = 2, kKindPocket = 4, kKindPickupSite = 6, kKindNone = -1
};

class IntegrityCheck {
public:
    // The host hears of every rebuild of the tree and of every change of "Go To".
    std::function<void()> treeChanged;
    std::function<void()> goToChanged;

    // Checks the named application into the tree and disables "Go To"; an unknown name
    // changes nothing.
    void Init(const QString& appName);
    // A click on node index: its key and site kind are kept; "Go To" opens for a site
    // node of a known kind.
    void NodeClick(int index);
    // The move to the site of the clicked node. A failure ends the move with a message box.
    void cmdGoTo_Click();

    const IntegrityTree& tree() const { return m_tree; }
    bool goToEnabled() const { return m_goTo; }
    const QString& appName() const { return m_sAppName; }
    const QString& nodeKey() const { return m_sNodeKey; }
    int32_t siteKind() const { return m_nSiteKind; }

    // The carrier summary of pick-up nodes: type name, name, columns X rows (waffle and gel
    // pack) and the left dice of the site's matching carrier state; empty when either is
    // missing.
    QString GetCarrierSummary(IDieCarrier* carrier, IAppPUSitePar* site);
    // The type name of a carrier type ("Waffle" ... ; empty for a workholder or none).
    static QString carrierTypeName(DIE_CARRIERS_TYPE type);
    // The kind word of a node text's second field, as a click reads it; kKindNone when the
    // word names no kind.
    static int32_t kindOfWord(const QString& word);

private:
    void CheckApplication();
    void CheckSites();
    bool sinterRules(ISiteParams* sinter, ISiteParams* pickup);
    void bondSiteWalk(ISiteParams* bondSites);
    void dieRules(int i, int j, int k, double x, double y, double z, const QString& dieName);
    void pickupRules(ISiteParams* pickup);
    void pocketRangeRule(IDieCarrier* carrier, ISiteParameter* pocket, ISiteParameter* site, const QString& siteKey,
                         const QString& pocketKey);
    void CheckTipPaste();
    void resetHeightRule();

    bool CheckAxisRange(double x, double y, double z, QString& text, enLLDObj yAxis);
    bool HasEnabledSite(ISiteParams* list);
    bool AreEyepointsTaught(IVision* vision);
    bool IsDieOnPickupSites(IDie* die);
    bool IsCycleControlSet(IDie* die);
    bool IsPickupToolAvailable(const QString& dieName, QString& tool);
    bool IsStamperToolAvailable(const QString& dieName, QString& tool);
    bool CheckSinterSitesAgainstTray(ISiteParams* sinter, ISiteParams* pickup);
    QString GetApplicationDieNames();
    void setGoTo(bool enabled);

    IntegrityTree m_tree;
    QString m_sAppName;
    comrt::ComPtr<IApplication> m_pApplication;
    QString m_sNodeKey;
    int32_t m_nSiteKind = kKindNone;
    bool m_bWholeYTravel = false;
    bool m_goTo = false;
};

}  // namespace telvaro
