#pragma once
// The program's process-wide globals: the server's root objects and the flags every
// screen reads. Touched on the GUI thread only; the server references are released by
// releaseServerObjects() (and at the latest when the process ends).

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

// Server objects. g_Equipment is made on first use by the start-up; an empty g_Bonder
// means the server has not been started.
extern comrt::ComPtr<IEquipment> g_Equipment;
extern comrt::ComPtr<IBonder> g_Bonder;
extern comrt::ComPtr<IAppController> g_AppController;
extern comrt::ComPtr<IBHead> g_BHead;
extern comrt::ComPtr<IWaferDevice> g_WaferDevice;
extern comrt::ComPtr<IMTS> g_MTS;
extern comrt::ComPtr<IWCH> g_WCH;  // empty without a wafer cassette handler
extern comrt::ComPtr<IUnitConverter> g_UnitConverter;
// The current dispense set of the die being edited; none when no set is chosen.
extern comrt::ComPtr<IDispenseSet> g_CurDispenseSet;

// Flags and values.
extern bool g_VisionEnabled;
extern bool g_InterfaceUpdating;
extern bool g_SCConnected;
extern bool g_RemoteMode;
extern bool g_ControlledBySC;
extern bool g_RestoreDBPending;
extern QString g_MachineModel;
extern QString g_HelpFile;
extern int g_CurrentView;
extern int g_PreviousView;
extern bool g_WizardRunning;
extern bool g_UnsavedNewObject;
// The programming screen's current page (0 die, 1 single cell, 2 multi cell, 3 tray,
// 4 application); written by the programming screen only.
extern int g_CurrentProgrammingPage;
extern bool g_UnitsChanged;
extern bool g_ZWidgetOnElevator;

namespace telvaro {

// Drops every server reference the globals hold (the last Equipment reference takes the
// server down).
void releaseServerObjects();

// g_UnitConverter, made from the server's UnitConverter class on first use; a failure
// throws RuntimeError.
IUnitConverter& unitConverter();

}  // namespace telvaro
