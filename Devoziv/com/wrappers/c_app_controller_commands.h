#pragma once
// The dispatching members of the application controller's face: each chooses one command
// entry of the controller by its enumeration argument and calls nothing for a value
// without an entry. And the engine objects behind the interface arguments of commands.

#include "com/devoziv_lib.h"
#include "com/wrappers/conversions.h"

class AppController;
class Die;
class DieCarrier;
class WaferElement;
class axis;

namespace devoziv::controller {

inline PtString text(BSTR value) { return bstrToPtString(value); }

void align(AppController& c, BSTR ObjName, BSTR FuncName, ObjectType enObjType, AxisName axCurrentName);
void defineRefPoint2Pt(AppController& c, BSTR ObjName, BSTR FuncName, ObjectType enObjType, AxisName axCurrentName);
void defineRefPointBox(AppController& c, BSTR ObjName, BSTR FuncName, ObjectType enObjType);
void verifySites(AppController& c, BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex);
void teach(AppController& c, BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex, VARIANT_BOOL bAutoTeach);
void gotoSite(AppController& c, BSTR ObjName, ObjectType enObjType, int32_t nSiteIndex);
void calibrateSensor(AppController& c, CalibrationType enCalibType);
void inspect(AppController& c, InspectionType enInspectionType);
// Resolves the target by type on the controller's bonder, then calls the entry.
void moveToReferencePoint(AppController& c, BSTR Name, BSTR FuncName, ObjectType enType, IEP* pIEP);

// Null for a null argument or one that is not of this server.
::Die* dieOf(IDie* face);
DieCarrier* dieCarrierOf(IDieCarrier* face);
WaferElement* elementOf(IWaferElement* face);
axis* axisOf(IAxis* face);

}  // namespace devoziv::controller
