#pragma once
// The machine, recipe and vision classes of the schema, linked with the rest of the engine's
// schema by linkEngineSchema.

#define MACHINE_SCHEMA_CLASSES(X)                                                       \
    X(SiteParameter) X(CarrierSite) X(SiteParams) X(MatrixSite) X(SinterSite)           \
    X(PixelSize) X(BasicCamera) X(DLC) X(ULC) X(ForceMapEntry) X(Force) X(Dispenser)    \
    X(RTProgramRecord) X(ToolSlot) X(ToolStation) X(Tool) X(PUpTool) X(BHead)           \
    X(ReelFeederDevice) X(WaferDevice) X(Flipper) X(Fluxer) X(Preciser) X(MTS) X(WCH)   \
    X(User) X(DieList) X(SCList) X(MCList) X(TrayList) X(ApplicationList)               \
    X(DieCarrierList) X(Bonder) X(Cycle) X(CarrierState) X(AppPUSitePar)                \
    X(Application) X(AppController) X(WaferElement) X(Wafer) X(VisionWindow) X(EP)      \
    X(VFuncConfig) X(VisionDataEntry) X(Vision) X(Tip) X(Paste) X(Point)                \
    X(DispenseElement) X(DispenseShape) X(DispenseSet) X(DieCarrier) X(MatrixCarrier)   \
    X(ReelFeederCarrier) X(WorkholderCarrier) X(WaffleCarrier) X(GelPackCarrier)        \
    X(GridCarrier) X(Die) X(Tray) X(SC) X(MC)
