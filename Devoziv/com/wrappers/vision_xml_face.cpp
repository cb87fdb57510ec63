/*
 * Runs the export and import of a vision controller's data on a node of a client's XML document
 * and turns the outcome into a result code. The two entry points differ in the engine call they
 * pass to one shared runner, which resolves the node, converts the folder and keeps exceptions
 * from leaving.
 */
#include "com/wrappers/vision_xml_face.h"

#include "com/wrappers/conversions.h"
#include "comrt/error_info.h"
#include "comrt/xml_dom.h"
#include "engine/db/vision.h"

#include <string>

namespace {

template <class Run>
HRESULT runOnNode(const char* source, Vision* vision, IDispatch* doc, IDispatch* node, BSTR folder, Run run) noexcept
{
    try {
        pugi::xml_node parent;
        if (HRESULT hr = comrt::xmlNodeOf(doc, node, &parent); FAILED(hr)) return hr;
        // Tested after the node, so a bad document or node is reported first even when there is no
        // controller.
        if (!vision) return E_UNEXPECTED;
        std::string why;
        // A false answer with an empty reason still gets a text, "refused".
        if (!run(*vision, parent, devoziv::bstrToPtString(folder).str(), &why))
            return comrt::failWith(E_FAIL, source, why.empty() ? std::string("refused") : why);
        return S_OK;
    } catch (const std::exception& e) {
        return comrt::failWith(E_FAIL, source, e.what());
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

HRESULT devoziv::visionXmlExport(Vision* vision, IDispatch* doc, IDispatch* node, BSTR folder)
{
    return runOnNode("IVision.ExportToXML", vision, doc, node, folder,
                     [](Vision& v, pugi::xml_node parent, const std::string& f, std::string* why) {
                         return v.exportToXML(parent, f, why);
                     });
}

HRESULT devoziv::visionXmlImport(Vision* vision, IDispatch* doc, IDispatch* node, BSTR folder)
{
    return runOnNode("IVision.ImportFromXML", vision, doc, node, folder,
                     [](Vision& v, pugi::xml_node parent, const std::string& f, std::string* why) {
                         return v.importFromXML(parent, f, why);
                     });
}
