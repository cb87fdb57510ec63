#pragma once
// Every persistent class of the engine, listed once, so the program can read records of any
// of them even where no code names the class. New classes go into ENGINE_SCHEMA_CLASSES.

#define ENGINE_SCHEMA_CLASSES(X)                                                        \
    X(sysObj) X(Site) X(TraceLog) X(Parameter) X(NameChoiceParameter)                   \
    X(TipChoiceParameter) X(TipDisp2) X(PasteChoiceParameter) X(PasteDisp2)             \
    X(PickupToolNameParameter) X(StamperToolNameParameter) X(CameraFormatParameter)     \
    X(ParList) X(LiveVideoComponent) X(LiveVideoWin) X(Equipment)                     \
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

// Links every class of the list; the equipment root's unit calls it, so any program that
// has the root has the whole schema.
void linkEngineSchema();
