#pragma once
// The site verification wizard: the head (or the wafer table) visits the sites of a list
// one after the other so the operator can look at them; Next and Previous step through
// the list (it wraps at both ends), Finish ends. With the choice offered, the first page
// lets the operator see only the centres ("Centers") or, for sites with taught reference
// points, the first reference point, the centre and the second one ("All Points"). Every
// page shown raises the controller's verifiedSite with the site's alias. Nothing is stored.
//
//     CVerifySites wizard(cell, cell->getSitesList(), engine::assistant(), controller,
//                         engine::LOCATION_WORK_HOLDER, "Single Cell Site Verification", "die", 1);
//     int done = controller->runWizard(wizard);   // 1 after Finish
//
// Runs on the controller's thread. The caller keeps the site list (and its owner) alive
// while the wizard lives.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class Site;
class SiteParameter;
class SiteParams;

class CVerifySites : public ITeachMachine {
public:
    enum State : int32_t { ST_START = 0, ST_CHOOSE_POINTS = 1, ST_BEGIN = 2, ST_AT_SITE = 3 };
    enum PointKind : int32_t { FIRST_REF_POINT = 0, CENTRE = 1, SECOND_REF_POINT = 2 };

    // parent: the object the sites' coordinates are given in, or null (then the sites are
    // machine coordinates). locationMode is also the move type of the visits. Shows the
    // choice page when choiceOffered is non-zero, else the begin page.
    CVerifySites(Site* parent, SiteParams& sites, Assistant* assistant, AppController* controller,
                 int32_t locationMode, const std::string& title, const std::string& carrierWord,
                 int32_t choiceOffered);
    ~CVerifySites() override;

    // Runs when the operator presses Finish; does nothing here.
    virtual void onFinish();

    // The site and the point (PointKind) under the head.
    int32_t currentIndex() const { return m_currentIndex; }
    int32_t pointKind() const { return m_pointKind; }

private:
    int showChoice();
    int skipChoice();
    int chooseCentres();
    int chooseAllPoints();
    int begin();
    int next();
    int previous();
    int finish();

    void beginPage();
    // The site at index becomes the current one.
    void selectSite(int32_t index);
    void stepSite(int32_t step);
    bool currentTaught() const;
    // Next and Previous are offered (more than one point to visit).
    bool severalPoints() const;
    // The move type of the current site: the location mode, or by the die carrier that
    // bears the site's name for pick-up sites without a parent (null when none).
    int32_t moveTypeOfSite(int32_t& carrierType) const;
    void moveToCurrentPoint();
    void siteMessage();

    std::string m_message;
    std::string m_carrierWord;
    SiteParams* m_sites = nullptr;
    int32_t m_siteCount = 0;
    engine::Held<SiteParameter> m_currentSite;
    int32_t m_currentIndex = 0;
    engine::Held<Site> m_parent;
    int32_t m_pointKind = CENTRE;
    bool m_choiceOffered = false;
    bool m_centresOnly = false;
};
