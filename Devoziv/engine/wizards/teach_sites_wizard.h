#pragma once
// The reference point wizards. CTeachSites teaches where an object lies: the operator shows
// two reference points (two opposite corners, say) under the down-looking camera, may go to
// their midpoint and re-teach either point as often as wanted, and on Finish the midpoint
// becomes the object's reference point and the points' distance its width and height (or,
// in pickup point mode, the midpoint becomes the die's pick-up offset). Without an object
// it only reports the centre ("Center detection").
//
// CReteachSites re-teaches one site of a single cell, a multi cell or an application: it
// starts at the expected location of the site's first reference point and stores the
// centre and both points in the frame of the site's parent.
//
//     CTeachSites wizard(sc, sc->getTheta(), engine::assistant(), controller, MVT_BOND_SITE,
//                        "Teaching Single Cell Reference Point", 0, 0);
//     int done = controller->runWizard(wizard);   // its onStart builds the table and starts
//
// Both run on the controller's thread. Every step is a virtual operation, so that the
// variant replaces some of them; the table calls them through the virtual table.

#include "engine/wizards/teach_machine.h"

#include <array>
#include <cstdint>
#include <string>

class Die;
class Site;
class SiteParameter;

class CTeachSites : public ITeachMachine {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_FIRST_POINT = 1,
        ST_SECOND_POINT = 2,
        ST_CENTRE_TAUGHT = 3,
        ST_AT_CENTRE = 4,
        ST_AT_FIRST_POINT = 5,
        ST_AT_SECOND_POINT = 6,
        ST_RESULT = 7,
    };
    static constexpr int32_t kStates = 8;

    // A point (X, Y) in millimetres.
    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    // Holds the object (may be null). angle is the object's theta (degrees), locationMode
    // the station the object lies on (1 pick-up table, 2 work holder, else none); a die in
    // die mode follows its carrier: from a wafer (not taught with the up-looking camera,
    // mode 1) its points are read in wafer coordinates, from a reel feeder mode 0, from a
    // workholder mode 2. An object taught with the up-looking camera works in mode 0. The
    // table is built and the first step run by onStart.
    CTeachSites(Site* object, double angle, Assistant* assistant, AppController* controller, int32_t locationMode,
                const std::string& title, int32_t dieMode, int32_t pickupPointMode);
    ~CTeachSites() override;

    // Fills the table and fires Next from state 0 (the first step).
    void onStart() override { buildTable(); }
    void buildTable();

    // The steps, in table order (each 1 to go on; close and cancel 0 to end the run).
    virtual int start();
    virtual int takeFirstPoint();
    virtual int takeSecondPoint();
    virtual int gotoCentre();
    virtual int gotoFirstPoint();
    virtual int retakeFirstPoint();
    virtual int retakeFirstPointAndFinish();
    virtual int retakeSecondPoint();
    virtual int retakeSecondPointAndFinish();
    virtual int Finish();
    virtual int close();
    virtual int cancel();
    // RefPointCompleted and AlignCancelled.
    virtual void notifyCompleted();
    virtual void notifyCancelled();

    Site* object() const { return m_object.get(); }
    Point firstPoint() const { return m_first; }
    Point secondPoint() const { return m_second; }
    Point centre() const { return m_centre; }
    bool dieOnWafer() const { return m_dieOnWafer; }
    bool dieOnWorkholder() const { return m_dieOnWorkholder; }

    // The page texts, in order (index 0 is text 1).
    static const std::array<const char*, 13>& pageTexts();

protected:
    // The point under the head: head X and the head Y relative to the station axis (head
    // Y without one), or the wafer's coordinates for a die on a wafer.
    Point currentPoint();
    // The wizard's own move: buttons disabled, over the wafer for a die on a wafer, else
    // with the location mode as move type.
    void moveToPoint(const Point& p);
    // The midpoint of the two points.
    Point midpoint() const;
    // "The location of object center is: X = ..., Y = ..." with only Finish shown, as OK.
    void showResult(const Point& centre);
    // Moves the focus axis and waits (at most 100000 ms).
    void focusTo(double position);
    // Page calls that do nothing without an assistant.
    void message(const std::string& text);
    void caption(int32_t button, const std::string& text);
    void visible(int32_t button, int32_t on);

    // Text n (1 to 13); in pickup point mode texts 1, 2, 5 and 6 give way to 10 to 13.
    const std::string& text(int n) const { return m_texts[static_cast<size_t>(n - 1)]; }
    int firstText() const { return m_pickupPointMode ? 10 : 1; }

    engine::Held<Site> m_object;
    std::array<std::string, 13> m_texts;
    Point m_first;
    Point m_second;
    Point m_centre;
    double m_angle = 0.0;
    int32_t m_dieMode = 0;
    bool m_dieOnWafer = false;
    bool m_dieOnWorkholder = false;
    int32_t m_pickupPointMode = 0;
};

class CReteachSites : public CTeachSites {
public:
    // CTeachSites for the object (the die a site carries, say) with the parent's theta, in
    // neither die nor pickup point mode; holds the parent (may be null) and the site. When
    // the site's reference points are taught, the head goes to the expected location of
    // the first one (in machine coordinates, through the parent's frame) right here.
    CReteachSites(Site* parent, Site* object, SiteParameter* site, Assistant* assistant, AppController* controller,
                  int32_t locationMode, const std::string& title);
    ~CReteachSites() override;

    // CTeachSites::start, then the focus to the site's focus when it is set.
    int start() override;
    // The centre and both points go into the site, in the parent's frame, with the focus;
    // the object stays as it was.
    int Finish() override;
    // TeachingFinished and TeachingCancelled.
    void notifyCompleted() override;
    void notifyCancelled() override;

    SiteParameter* site() const { return m_site.get(); }

private:
    // A machine point in the parent's frame (unchanged without a parent).
    Point toParent(Point p) const;

    engine::Held<Site> m_parent;
    engine::Held<SiteParameter> m_site;
};
