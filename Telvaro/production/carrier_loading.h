#pragma once
// The "Dice" frame's logic: which die carriers of the current application are on the
// machine. One entry per carrier position of the application's pick-up sites (tag
// "<site index>|<tray index>"), each with a check mark, beside the parallel list of the
// sites' carrier states. Load asks for the traceability identifiers, makes a checked
// wafer's working map current (from a map file converted by script, or written fresh),
// hands the checked carriers to the server as loaded and the others as unloaded, starts
// the wafer or tray load command and resets the start die. Unload starts the unload
// command. The frame also shows a carrier's map ("Map"), starts "Partial By Video" and
// re-reads a wafer's map file.
//
// The manual load tab owns one CarrierLoading and its form (dice_frame.h):
//
//   telvaro::CarrierLoading dice(mapView, host);   // mapView: the tab's ctlMap (CtlMapView)
//   dice.Init(lldConfigurator);
//   dice.InitCarriers();                 // on entering manual load, on the server's asks
//   dice.cmdSelectAll_Click();           // the automatic load
//   dice.cmdLoadCarriers_Click();
//
// Everything runs on the operator program's thread; no QtWidgets here. Messages and
// prompts go through the dialog service.

#include "production/map_conversion.h"
#include "production/wafer_map_data.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvaro {

struct RuntimeError;

// The map view as the frame drives it (the manual load tab's ctlMap).
class DiceMapView {
public:
    virtual ~DiceMapView() = default;
    virtual void SetMapVisible(bool visible) = 0;
    virtual void BinListButtonEnable(bool enabled) = 0;
    // The view shares the conversion's bins from then on.
    virtual void SetBinList(const SharedBinList& bins) = 0;
    // SetDieCarrier; false when the view refused the carrier.
    virtual bool SetDieCarrier(const std::string& app, IDieCarrier* carrier, int32_t puIdx, int32_t trayIdx) = 0;
    // SetStartFrom, EditLayout, SetMapVisible(true) and the view shown.
    virtual void ShowMap(bool startFrom) = 0;
    virtual bool AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx) = 0;
};

// What the manual load tab and the production host supply.
struct DiceHost {
    std::function<bool()> runNewPickup;                           // RunNewPickup of the run screen
    std::function<void(const std::string&)> printToTraceLog;      // PrintToTraceLog of m_sTraceID
    std::function<void(IDieCarrier*)> createNewFile;              // default: CreateNewFile
    std::function<bool()> hostSetStartDieReadFile;                // the host's SetStartDie(true); default: ReadFile
    std::function<void()> refreshLoadUnloadButtons;               // RefreshLoadUnloadButtons
    std::function<void(bool on)> stretcherChanged;                // the stretcher's EffectorOn / EffectorOff
    std::function<void(const std::string& title)> mapShown;       // "Map": frames hidden, title shown
    std::function<void(bool)> enablePartial;                      // "Partial By Video" enabled by the fill
    std::function<void(bool)> enableMap;                          // "Map" enabled by the fill
};

// One entry of the carrier list.
struct CarrierEntry {
    std::string Tag;      // "<site>|<tray>"
    std::string Text;     // the first sub-item: the site's (or tray site's) name
    std::string ToolTip;
    bool Checked = false;
};

class CarrierLoading {
public:
    CarrierLoading(DiceMapView* map, DiceHost host);

    void Init(ILLDConfigurator* config);

    // ---- The list
    void InitCarriers();
    void cmdSelectAll_Click() { setAll(true); }
    void cmdDeselectAll_Click() { setAll(false); }
    void lvCarriers_ItemCheck(size_t entry, bool checked);
    // The entry whose tag matches, checked.
    bool IsCarrierChecked(int32_t site, int32_t tray) const;

    // ---- Commands
    void cmdLoadCarriers_Click();
    void cmdUnloadCarriers_Click();
    void cmdPartial_Click();
    void cmdMap_Click();
    bool IsTraceabilityEnable();
    void SetStartDie();
    // Re-reads the selected wafer's map file, then SetStartDie. A re-read that fails says why
    // and answers false with no start die changed, so the Load or Resume stops.
    [[nodiscard]] bool ReadFile();
    void AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx);
    // The operator picks a map file; true when its conversion (with a copy) wrote the codes.
    bool ChooseMapFile(IDieCarrier* carrier);

    // ---- Offered to the host; nothing calls them
    int32_t DieIdxFromDieID(const std::string& dieId, IDieCarrier* carrier);
    int32_t GetDieIdx();
    void CheckMCMap();

    // ---- State
    std::vector<CarrierEntry> Entries;                          // lvCarriers
    std::optional<size_t> Selected;                             // the selected entry
    std::vector<comrt::ComPtr<IComCarrierState>> m_CarrierStates;  // parallel to Entries
    bool m_bWaferMode = false;
    bool m_bCarriersLoaded = false;
    bool m_bCarrierLoadPending = false;
    bool m_bWCClick = false;
    std::string m_sTraceID;
    bool PartialEnabled = false;   // "Partial By Video"
    bool MapEnabled = false;       // "Map"
    bool StretcherVisible = false; // the stretcher lamp in wafer mode, the PU vacuum lamps outside it
    std::string MapTitle;          // lblManLoad after "Map"
    MapConversion Conversion;      // m_Bins and m_sMapError
    // The wafer stretcher bound by the last fill in wafer mode.
    IEff* stretcher() const { return m_stretcher.get(); }

private:
    void setAll(bool checked);
    void setPartialEnabled(bool enabled);
    void setMapEnabled(bool enabled);
    bool isSpecialPickupOrder() const;
    bool isDieInApplication(const std::string& dieName);
    bool traceabilityPrompts(comrt::ComPtr<ISiteParameter>& barcodeSite);
    void waitWhileBusy();
    void procedureBox(const RuntimeError& e, const char* procedure);

    DiceMapView* m_map;
    DiceHost m_host;
    comrt::ComPtr<ILLDConfigurator> m_LLDConfig;
    comrt::ComPtr<IEff> m_stretcher;
};

// Tag of an entry and back; nullopt for a malformed tag.
std::string carrierTag(int32_t site, int32_t tray);
std::optional<std::pair<int32_t, int32_t>> splitCarrierTag(const std::string& tag);

// A chosen file's path as the program holds it: "C:\\..." for a file under the data root,
// otherwise the path as chosen.
std::string mapPathAsStored(const std::string& chosen);

}  // namespace telvaro
