#pragma once
// The paste dispenser: one pump drive (forward and backward rotation outputs), a selector
// output choosing dispenser 1 (off) or 2 (on), and a catch output with its release sensor
// that hold the dispenser up or let it down. It keeps the offsets of both dispensers, the
// chosen one, the paste life and the calibration list. The six commands run on its own
// worker, one at a time:
//
//     dispenser->dispOn();      dispenser->wt(100000);
//     dispenser->dispOff(50);   dispenser->wt(100000);   // with a 50 ms reverse pulse

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"

#include <memory>
#include <string>

class eff;
class sensor;
struct IDispenser;

namespace pugi { class xml_node; }

class Dispenser : public sysObj {
    PT_CLASS(Dispenser, 198)
public:
    enum : int32_t { QUIT = 0, ON = 1, OFF = 2, RELEASE = 3, CATCH = 4, DISP1 = 5, DISP2 = 6 };

    // A new dispenser with its default calibration list; the worker starts in initialize.
    Dispenser();
    explicit Dispenser(DbCtor t);
    ~Dispenser() override;
    // A loaded dispenser: the calibration list gains the parameters it lacks.
    void Activate() override;
    // At every start: binds the five devices (with the release sensor following the catch
    // output when both are simulated), then starts the worker.
    void initialize();

    // --- Commands: 1 posted, 0 refused (1002 with the busy text while one runs) ----------
    int dispOn(engine::ErrorOut error = nullptr);
    // Stops the pump; a reverse time above 0 (ms) adds a backward pulse of that length.
    int dispOff(int32_t reverseTime, engine::ErrorOut error = nullptr);
    int releaseDispenser(engine::ErrorOut error = nullptr);
    int catchDispenser(engine::ErrorOut error = nullptr);
    int dispSelect1(engine::ErrorOut error = nullptr);
    int dispSelect2(engine::ErrorOut error = nullptr);

    // --- Offsets (mm) and the chosen dispenser; the caller stores --------------------------
    double getXOffset() const { return m_xOffset; }
    double getYOffset() const { return m_yOffset; }
    double getZOffset() const { return m_zOffset; }
    double getXOffset2() const { return m_xOffset2; }
    double getYOffset2() const { return m_yOffset2; }
    double getZOffset2() const { return m_zOffset2; }
    void setXOffset(double v) { m_xOffset = v; MarkModified(); }
    void setYOffset(double v) { m_yOffset = v; MarkModified(); }
    void setZOffset(double v) { m_zOffset = v; MarkModified(); }
    void setXOffset2(double v) { m_xOffset2 = v; MarkModified(); }
    void setYOffset2(double v) { m_yOffset2 = v; MarkModified(); }
    void setZOffset2(double v) { m_zOffset2 = v; MarkModified(); }
    int32_t getDispenserNumber() const { return m_selected; }
    void setDispenserNumber(int32_t number) { m_selected = number; MarkModified(); }
    // True while the release sensor reads off (the dispenser is down).
    bool isDispenserOff();

    // --- Paste time ------------------------------------------------------------------------
    int32_t getTotalPasteTime();              // s
    void setTotalPasteTime(int32_t seconds);  // stores
    int32_t getRemainedTime();                // s: total - used / 1000, may be negative
    int32_t getUsedTime();                    // s
    void loadNewPaste();                      // used time 0, stores
    // The pump time from an on stamp to now (tick counts in ms), across the 32-bit wrap.
    static uint32_t elapsedSince(uint32_t stamp, uint32_t now);

    // --- Calibration -------------------------------------------------------------------------
    ParList& getCalibrationParList() { return m_calibrationParams; }
    // Deletes every calibration parameter, rebuilds the defaults and stores the dispenser.
    void resetCalibration();

    // --- Set-up file -------------------------------------------------------------------------
    // Puts "ZOffset", "XOffset", "YOffset", "ZOffset2", "XOffset2", "YOffset2" on the
    // element and appends "CalibrationParList". 1.
    int exportToXML(pugi::xml_node& element);
    // True when importFromXML would take the element; why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // Reads the six offsets by position (each name checked) and the calibration list;
    // the whole element is checked first and nothing changes when it is refused (0, why).
    // Nothing is stored.
    int importFromXML(const pugi::xml_node& element, std::string* error = nullptr);

    // The bound devices (not held for the caller), or null.
    eff* getForwardEff();
    eff* getBackwardEff();
    eff* getSelectorEff();
    eff* getCatchEff();
    sensor* getReleaseSensor();
    bool hasSimulator();

    IDispenser* getProxy();

    // Persistent members, laid out X, Y, Z per dispenser; stored Z, Y, X.
    double m_xOffset = 100.0;
    double m_yOffset = 1.0;
    double m_zOffset = 0;
    double m_xOffset2 = 50.0;
    double m_yOffset2 = 1.0;
    double m_zOffset2 = 0;
    int32_t m_selected = 1;       // 1 or 2
    int32_t m_pasteLife = 0;      // s, under the lock
    int32_t m_pasteTimeUsed = 0;  // ms since the last paste load, under the lock
    int32_t m_couplingDelay = 0;  // ms between the coupling steps
    ParList m_calibrationParams;  // embedded: "CalibrationParList"

protected:
    void startWorkerThreadAfterLoad() override {}
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "Dispenser"; }
    // In instant mode a caller waiting in wt() runs a command not yet taken (sysObj).
    bool waiterMayRunCommand(int32_t) const override { return true; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct Devices;
    struct Wrapper;

    // Adds the missing calibration parameters; true when it added or mended any.
    bool buildParList(bool storeMended = false);
    void bindDevices();
    void takeOnStamp();
    int privateOn();
    int privateOff();
    int privateRelease();
    int privateCatch();
    void awaitSimulatedRelease();
    int privateSelect(double selector);

    std::unique_ptr<Devices> m_devices;  // transient, under the lock
    std::unique_ptr<Wrapper> m_wrapper;  // transient
    int32_t m_reverseTime = 0;           // under the lock
    uint32_t m_onStamp = 0;              // under the lock
};

using DispenserQuery = PtQueryOf<Dispenser>;
