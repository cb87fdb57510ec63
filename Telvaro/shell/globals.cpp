/*
 * Defines the process-wide server references and screen flags, with the two functions that manage
 * the references. unitConverter() fills its global on demand, while releaseServerObjects() empties
 * all of them; a later unitConverter() call would create a new converter.
 */
#include "globals.h"

#include "error_box.h"

comrt::ComPtr<IEquipment> g_Equipment;
comrt::ComPtr<IBonder> g_Bonder;
comrt::ComPtr<IAppController> g_AppController;
comrt::ComPtr<IBHead> g_BHead;
comrt::ComPtr<IWaferDevice> g_WaferDevice;
comrt::ComPtr<IMTS> g_MTS;
comrt::ComPtr<IWCH> g_WCH;
comrt::ComPtr<IUnitConverter> g_UnitConverter;
comrt::ComPtr<IDispenseSet> g_CurDispenseSet;

bool g_VisionEnabled = false;
bool g_InterfaceUpdating = true;
bool g_SCConnected = false;
bool g_RemoteMode = false;
bool g_ControlledBySC = false;
bool g_RestoreDBPending = false;
QString g_MachineModel;
QString g_HelpFile;
int g_CurrentView = -1;
int g_PreviousView = -1;
bool g_WizardRunning = false;
bool g_UnsavedNewObject = false;
int g_CurrentProgrammingPage = 0;
bool g_UnitsChanged = false;
bool g_ZWidgetOnElevator = false;

namespace telvaro {

void releaseServerObjects()
{
    // Children first, Equipment last.
    g_CurDispenseSet.reset();
    g_UnitConverter.reset();
    g_WCH.reset();
    g_MTS.reset();
    g_WaferDevice.reset();
    g_BHead.reset();
    g_AppController.reset();
    g_Bonder.reset();
    g_Equipment.reset();
}

}  // namespace telvaro

namespace telvaro {

IUnitConverter& unitConverter()
{
    if (!g_UnitConverter) {
        // The new object goes into a local first, so a failed creation leaves the global empty and
        // the next call tries again.
        comrt::ComPtr<IUnitConverter> converter;
        check(CoCreateInstance(CLSID_UnitConverter, nullptr, CLSCTX_ALL, IUnitConverter::iid, converter.putVoid()),
              "CreateObject UnitConverter");
        g_UnitConverter = converter;
    }
    // The global keeps ownership; callers must not hold this reference past
    // releaseServerObjects().
    return *g_UnitConverter;
}

}  // namespace telvaro
