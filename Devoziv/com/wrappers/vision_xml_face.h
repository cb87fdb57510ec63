#pragma once
// IVision::ExportToXML and ImportFromXML: the vision controller's data into and out of a
// client's XML document (comrt/xml_dom.h) below the node it names, the model files
// beside it in folder (a path prefix, joined to the names as it stands).
//
// E_POINTER for a null document or node, E_INVALIDARG for an object that is not one of
// the runtime's XML objects or a node of another document; a refused import (nothing
// changed) or a failed export gives E_FAIL with the reason in the thread's error object.

#include "comrt/types.h"

class Vision;

namespace devoziv {

HRESULT visionXmlExport(Vision* vision, IDispatch* doc, IDispatch* node, BSTR folder);
HRESULT visionXmlImport(Vision* vision, IDispatch* doc, IDispatch* node, BSTR folder);

}  // namespace devoziv
