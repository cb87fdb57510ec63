#pragma once
// The objects one bonding cycle works on, resolved by AppController::initCycleComponents
// before the cycle runs and handed by reference to every segment of the cycle: the die,
// the cells and their sites, the bond site, and the pick-up carrier with its pick-up site
// and carrier state. Values travel between the segments of the cycle here too: the
// up-looking-camera correction of the die on the tool, the measured surface height and
// the dispense position.
//
// Every reference is a counted hold on a persistent object, given back when replaced and
// when the record goes. A record belongs to one cycle on the controller's thread.

#include "odb/ptstring.h"

#include <cstdint>
#include <functional>
#include <string>

class AppPUSitePar;
class CarrierState;
class Die;
class DieCarrier;
class MC;
class SC;
class SiteParameter;
class Tray;
class Wafer;

namespace engine {

// One hold on a persistent object. T may be incomplete where the record is declared.
template <class T>
class ComponentRef {
public:
    ComponentRef() = default;
    ComponentRef(const ComponentRef&) = delete;
    ComponentRef& operator=(const ComponentRef&) = delete;
    ~ComponentRef() { reset(); }

    // Takes over the caller's hold on p (a lookup that holds for its caller).
    void adopt(T* p)
    {
        reset();
        m_p = p;
        if (p)
            m_forget = [](T* q) { q->Forget(); };
    }
    // Takes a hold of its own on p.
    void hold(T* p)
    {
        if (p)
            p->Remember();
        adopt(p);
    }
    void reset()
    {
        if (T* old = m_p) {
            m_p = nullptr;
            m_forget(old);
        }
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }

private:
    T* m_p = nullptr;
    void (*m_forget)(T*) = nullptr;
};

}  // namespace engine

class CycleComponents {
public:
    // Every reference empty, every value 0.
    CycleComponents() = default;
    CycleComponents(const CycleComponents&) = delete;
    CycleComponents& operator=(const CycleComponents&) = delete;

    // Gives every reference back (pick-up side first, then the bond side).
    void clear();
    // The pick-up side only: carrier, pick-up sites, carrier state and tray.
    void clearPickup();

    engine::ComponentRef<Die> pDie;                // the die of the cycle
    engine::ComponentRef<MC> pMC;                  // the multi cell the bond site names
    engine::ComponentRef<SC> pSC;                  // the single cell pSCSite names
    engine::ComponentRef<Tray> pTray;              // the pick-up tray; empty for other carriers
    engine::ComponentRef<DieCarrier> pDieCarrier;  // the carrier the die is picked from
    engine::ComponentRef<SiteParameter> pMCSite;   // the application's bond site at MCIdx
    engine::ComponentRef<SiteParameter> pSCSite;   // its sub-site at SCIdx (substrate alignment)
    engine::ComponentRef<SiteParameter> pBondSite; // the single cell's site at DieIdx
    engine::ComponentRef<AppPUSitePar> pPUSite;    // the application's pick-up site in use
    // Where the carrier lies: the wafer's, reel feeder's or workholder's own pick-up site,
    // or the tray site of the position.
    engine::ComponentRef<SiteParameter> pCarrierSite;
    engine::ComponentRef<CarrierState> pCarrierState;  // next die index, loaded, empty

    // The up-looking-camera correction of the die on the tool (mm, degrees).
    int32_t ulcAligned = 0;
    double ulcCorrectionX = 0;
    double ulcCorrectionY = 0;
    double ulcCorrectionT = 0;
    // The surface height the surface detection measured; below 0.1 it counts as not measured.
    double detectedZ = 0;
    // Copied from the cycle; the dispense step's position in its pattern.
    int32_t surfaceDetected = 0;
};

namespace engine {
// "MC: <bond site alias> <bond site> SC: <cell site alias> <cell site> Die: <die>": one
// position of the sequence as the logs and the client name it.
PtString describeCyclePosition(SiteParameter& bondSite, SiteParameter& mcSite, Die* die);

// The trace texts of one caller of the special pick order's skip to the end of the
// substrate group (each written with its value; an empty text is not written).
struct GroupSkipTexts {
    std::string sitesNumber;  // "... number of Enabled SC Sites : "
    std::string readError;    // "...nSCSitesNum==-1 Error reading special order file"
    std::string noState;      // "...pCarrierState==NULL"
    std::string lastButOne;   // "...getDieIdx() + 1 == m_nDiceNum = "
    std::string lastDie;      // "...getDieIdx() = "
    // The die index after the two end lines and a line per pass; the not-aligned handling
    // writes neither.
    bool withIndex = true;
};

// Runs call with the wafer's other element map selected, then selects the map again that
// was selected before; the selection is not stored.
int32_t onOtherMap(Wafer& wafer, const std::function<int32_t(Wafer&)>& call);

// The last up-looking-camera correction, kept outside any cycle for the cycles that reuse
// it; only its correction members are used. Controller thread only.
CycleComponents& lastULCComponents();
}  // namespace engine
