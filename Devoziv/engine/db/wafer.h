#pragma once
// The wafer: a matrix carrier with two wafer maps of elements, its centre, bind position,
// street centre, vision controller and site.
//
// Every map operation works on the current map: the second whenever CurrentWaferMap is not
// 0, else the first. The dice are picked in the order "Pickup Order" names; the n-th good
// die of that order (counted from 0) is what getPickupIndex and the pick-up positions
// answer. Use:
//     wafer->AddWaferElement(new WaferElement(x, y, BIN_CODE_GOOD_DIE));
//     int32_t position = wafer->getPickupIndex(n);   // -1: no n-th good die
//     wafer->writeToFile(position);                  // marks it "." in the map file

#include "engine/db/die_carrier.h"
#include "engine/db/held_ref.h"

#include <memory>
#include <mutex>

class CarrierSite;
class Vision;
class linAx;

// One die position of a wafer map with its code (WaferElementCode).
class WaferElement : public PtObject {
    PT_CLASS(WaferElement, 199)
public:
    WaferElement() = default;
    // number -1 unless given (generateMap numbers the good dice).
    WaferElement(double x, double y, int32_t code, int32_t number = -1);
    // number, X, Y and Code; no wrapper, in no database.
    WaferElement(const WaferElement& other);
    WaferElement& operator=(const WaferElement&) = delete;
    explicit WaferElement(DbCtor t) : PtObject(t) {}
    ~WaferElement() override;

    void Activate() override;
    int PostRefresh(int result) override;

    double getX() const { return m_x; }
    double getY() const { return m_y; }
    int32_t getCode() const { return m_code; }
    int32_t getNumber() const { return m_value0; }
    // Sets the code and stores the element (depth 3); 1 when stored.
    int putCode(int32_t code);
    // Write the member only (the client's X and Y puts).
    void putX(double x);
    void putY(double y);

    // The wrapper, made once, with a reference for the caller (null when it cannot be made).
    IWaferElement* getProxy();

    int32_t m_value0 = -1;  // -1 for an element made new
    double m_x = 0;
    double m_y = 0;
    int32_t m_code = 0;

private:
    comrt::WrapperHolder<IWaferElement> m_proxy{CLSID_WaferElement};  // transient
};

// Kept as set kind 2 by the original store; here every set keeps its elements in order.
using WaferElementSet = PtTypedSet<WaferElement, 215>;
using WaferElementQuery = PtQueryOf<WaferElement>;

namespace wafer_map {
struct WalkCache;
}

class Wafer : public MatrixCarrier {
    PT_CLASS(Wafer, 200)
public:
    Wafer();
    // A new wafer: both maps empty, every coordinate 0, then the parameters, the vision
    // controller with "1st Cam Align" and the pick-up site are built.
    explicit Wafer(const PtString& name);
    // A copy under a new name: both maps copied element by element, the coordinates, a new
    // vision controller copied from the source's; a new pick-up site named after the copy;
    // no map file name; the first map current.
    Wafer(const PtString& newName, const Wafer& source);
    explicit Wafer(DbCtor t);
    ~Wafer() override;

    // Clears the transient state; unless a restore is in progress, builds the parameters.
    void Activate() override;
    int PostRefresh(int result) override;
    // Deleting a wafer deletes the model files of its vision controller's eye points first.
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;

    // --- Life cycle and faces
    // The wafer's face (IWafer), made once, with a reference for the caller.
    IWafer* getWaferProxy();
    // The carrier's face: the IDieCarrier interface of the same wrapper.
    IDieCarrier* getProxy() override;
    int buildParams() override;
    // Every parameter back to its default, then the wafer is stored (depth 3).
    int changeParlist() override;
    CarrierSite* getPUSite() const { return m_site; }
    Vision* getVision() const { return m_vision; }

    // --- Map (the current map)
    WaferElementSet& getMap() { return m_currentMap == 0 ? m_map1 : m_map2; }
    int32_t getCurrentWaferMap() const { return m_currentMap; }
    void putCurrentWaferMap(int32_t value) { m_currentMap = value ? 1 : 0; }
    // Assigns the element to the wafer's database and appends it (the map holds it); the
    // caller's reference stays the caller's. Returns the element.
    WaferElement* AddWaferElement(WaferElement* element);
    // The element at position index, held for the caller; null when there is none.
    WaferElement* GetElementByIndex(int32_t index);
    // Takes every element out of the current map; each is deleted from the database with
    // the wafer's next store.
    void clearMap();
    // The first map becomes a copy of the second (new elements), the second stays current.
    void copyMap();
    // The first element whose cell (pitch "X Index" by "Y Index", both bounds strict)
    // holds the point, held for the caller; null when none.
    WaferElement* getElement(double x, double y);
    // The good dice of the current map.
    int32_t getDieCount();
    // A wafer holds its good dice, whatever its grid: the carrier states count with it.
    int32_t getCavityCount() override { return getDieCount(); }

    // --- Pick-up order (the walk "Pickup Order" names over the current map)
    int32_t getPickupIndex(int32_t n);
    int32_t findPickupIndex(int32_t n);
    int32_t getPickupPosition(int32_t position);
    // The pick-up position of the n-th good die relative to the bind point: X minus bind X,
    // bind Y minus Y; without such a die the die's coordinate counts as 0.
    double getDieX(int32_t n) override;
    double getDieY(int32_t n) override;
    // x and y given in stand for the die's coordinates when there is no n-th good die.
    void getDiePosition(int32_t n, double& x, double& y) override;
    // Marks the die at the map position picked: "." in the map file. Refused, with a
    // trace and nothing written, for a bad position, file or name (see wafer_map.cpp).
    // 1 when written.
    int writeToFile(int32_t position);
    PtString getMapFileName() const { return m_mapFileName; }
    void putMapFileName(const PtString& name) { m_mapFileName = name; }

    // --- Geometry
    // The stored centre; a coordinate below 0.001 in magnitude answers the wafer table's.
    double getCenterX();
    double getCenterY();
    // Set the member and store the wafer (depth 3).
    void setCenterX(double x);
    void setCenterY(double y);
    double getBindX() const { return m_bindX; }
    double getBindY() const { return m_bindY; }
    void setBindX(double x);
    void setBindY(double y);
    void setBindDieCorrection(double x, double y, double t);
    void getBindDieCorrection(double& x, double& y, double& t) const;
    double placementX() const override { return m_bindX + m_bindCorrX; }
    double placementY() const override { return m_bindY + m_bindCorrY; }
    double getStreetCenterX() const { return m_streetX; }
    double getStreetCenterY() const { return m_streetY; }
    void setStreetCenterX(double x) { m_streetX = x; }
    void setStreetCenterY(double y) { m_streetY = y; }
    int32_t isStreetCenterSet() const { return m_streetTaught; }
    void setStreetCenterSet(int32_t set) { m_streetTaught = set ? 1 : 0; }
    // The round map laid out from the bind point within "Diameter".
    void generateMap();
    // The good dice a round map of that layout would hold, the wafer unchanged.
    int32_t roundMapDice(int32_t rows, int32_t columns, double bindX, double bindY, double centreX,
                         double centreY);
    // Rows by columns of good dice from the bind point; the diameter becomes the diagonal.
    void generateRectangularMap();
    // Whether the die cell centred at (x, y) lies on the wafer; element is not used.
    bool isDieInside(WaferElement* element, double x, double y);

    // --- Parameters
    bool isRound();
    double getDiameter();
    void setDiameter(double value);
    double getXIndex();
    void setXIndex(double value);
    double getYIndex();
    void setYIndex(double value);
    double getXDieTolerance();
    double getYDieTolerance();
    double getThetaDieTolerance();
    double getEjectionTime();
    double getChuckVacuumDelay();
    double getUpHeight() override;
    double getUpVelocity() override;
    PtString getFirstDieID();
    int32_t getIncreaseMapSizeBy();
    bool getWCHEnabled();
    bool getBarcodeReaderEnabled();
    int32_t getNumberOfWafersPerCassette();
    int32_t getFirstSlotLocation();
    double getIndex();
    // The choice index of "Pickup Order", -1 when the value is not a choice.
    int32_t getPickupOrder();

    // --- Cassette slots on the elevator axis: 1 when the elevator reached its target.
    int moveToNextSlot();
    int moveToPrevSlot();
    int moveToFirstSlot();
    int moveToSlot(int32_t slot);

    // Persistent members, in stored order.
    WaferElementSet m_map1;
    WaferElementSet m_map2;
    int32_t m_currentMap = 0;
    double m_centerX = 0;
    double m_centerY = 0;
    double m_bindX = 0;
    double m_bindY = 0;
    int32_t m_streetTaught = 0;
    double m_streetX = 0;
    double m_streetY = 0;
    double m_bindCorrX = 0;
    double m_bindCorrY = 0;
    double m_bindCorrT = 0;
    Vision* m_vision = nullptr;
    CarrierSite* m_site = nullptr;
    PtString m_mapFileName;

private:
    void setParameterValue(const char* name, double value);
    bool choiceIs(const char* name, const char* value);
    // The wafer table's taught centre; false when there is no running table.
    static bool tableCenter(double& x, double& y);
    // The elevator moved to target and waited for; 1 when it arrived.
    static int moveElevator(linAx& elevator, double target);
    // The elevator axis held for the caller (Forget), or null.
    static linAx* elevatorAxis();
    // The walk of the current map in pick-up order (made on demand, kept while the map,
    // its codes, the order and the grid stay as they are).
    std::shared_ptr<const wafer_map::WalkCache> walk();
    void dropWalk();

    comrt::WrapperHolder<IWafer> m_proxy{CLSID_Wafer};  // transient
    HeldRef<Vision> m_heldVision;                       // transient
    HeldRef<CarrierSite> m_heldSite;                    // transient
    std::mutex m_walkMutex;                             // transient
    std::shared_ptr<const wafer_map::WalkCache> m_walk[2];
};

using WaferQuery = PtQueryOf<Wafer>;

namespace wafer_par {
inline constexpr const char* kWaferType = "Wafer Type";
inline constexpr const char* kDiameter = "Diameter";
inline constexpr const char* kPickupOrder = "Pickup Order";
inline constexpr const char* kXDieTolerance = "X Die Tolerance";
inline constexpr const char* kYDieTolerance = "Y Die Tolerance";
inline constexpr const char* kThetaDieTolerance = "Theta Die Tolerance";
inline constexpr const char* kEjectionTime = "Ejection Time";
inline constexpr const char* kChuckVacuumDelay = "Chuck Vacuum delay";
inline constexpr const char* kFirstDieID = "First Die ID";
inline constexpr const char* kIncreaseMapSize = "Increase map size by";
inline constexpr const char* kWCHEnabled = "WCH enabled";
inline constexpr const char* kWafersPerCassette = "Number of Wafers per Cassete";
inline constexpr const char* kSlotIndex = "Index";
inline constexpr const char* kFirstSlotLocation = "First Slot Location";
inline constexpr const char* kBarcodeReaderEnabled = "Barcode Reader enabled";
inline constexpr const char* kFirstCamAlign = "1st Cam Align";
}  // namespace wafer_par

namespace wafer_map {
// Bumped by every change of an element's code or position and of a map's elements, so a
// kept walk is made again. Code that changes a map's set or an element's members directly
// (not through the operations above) calls it.
void elementsChanged();
}  // namespace wafer_map
