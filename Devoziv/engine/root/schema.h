#pragma once
// Every persistent class of the engine, listed once, so the program can read records of any
// of them even where no code names the class. New classes go into ENGINE_SCHEMA_CLASSES.

#define ENGINE_SCHEMA_CLASSES(X)                                                        \
    X(sysObj) X(Site) X(TraceLog) X(Parameter) X(NameChoiceParameter)                   \
    X(TipChoiceParameter) X(TipDisp2) X(PasteChoiceParameter) X(PasteDisp2)             \
    X(PickupToolNameParameter) X(StamperToolNameParameter) X(CameraFormatParameter)     \
    X(ParList) X(LiveVideoComponent) X(LiveVideoWin) X(Equipment)                       \
    X(Log)                                                                              \
    X(axPoint) X(axisPointSet) X(ErrMapEntry) X(axis) X(linAx) X(simAx) X(hwAx)     \
    X(sensor) X(eff) X(simSen) X(hwSen) X(simEff) X(hwEff)                           \
    X(LLDObjEntry) X(LLDObjFactory)

// Links every class of the list; the session calls it at start-up, and so does a program
// or test that opens a database without a session.
void linkEngineSchema();
