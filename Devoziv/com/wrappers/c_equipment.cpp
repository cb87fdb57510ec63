// Equipment: the root object the client creates; Start builds the engine session, which
// the wrapper owns and deletes at its last release.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/wrapper_guard.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/bonder.h"
#include "engine/db/app_controller.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/log.h"
#include "engine/devices/factory/lld_factory.h"
#include "win/notify.h"

#include <memory>

namespace {

using devoziv::fromVariantBool;
using devoziv::toVariantBool;

class CEquipment final : public comrt::Object<comrt::DualImpl<IEquipment>> {
public:
    ~CEquipment() override = default;  // the session goes with the wrapper

    // S_FALSE, nothing done, for a second Start of the same object.
    HRESULT Start() override
    {
        if (m_session) return S_FALSE;
        try {
            m_session = std::make_unique<EquipmentSession>();
        } catch (const std::bad_alloc&) {
            OutputDebugStringA(">>> CEquipment::Start failed: out of memory");
            return E_OUTOFMEMORY;
        } catch (...) {
            // A fatal-error hook that returned (a test's recorder) unwinds to here.
            OutputDebugStringA(">>> CEquipment::Start failed");
            return E_FAIL;
        }
        return S_OK;
    }

    HRESULT get_Logger(ILog** pVal) override
    {
        return made(pVal, [](EquipmentSession& s) { return dynamic_cast<Log*>(s.root()->getLog()); },
                    [](Log& log) { return log.getProxy(); });
    }
    HRESULT get_LLDConfig(ILLDConfigurator** pVal) override
    {
        return made(pVal, [](EquipmentSession& s) { return dynamic_cast<LLDObjFactory*>(s.root()->getLLDObjFactory()); },
                    [](LLDObjFactory& factory) { return factory.getProxy(); });
    }
    // The root's application controller; its wrapper's pump starts with the first call.
    HRESULT get_AppController(IAppController** pVal) override
    {
        return object(pVal, [](EquipmentSession& s) -> IAppController* {
            auto* controller = dynamic_cast<AppController*>(s.root()->m_appController);
            return controller ? controller->getProxy() : nullptr;
        });
    }
    // The process-wide wizard page and check list; their pumps start with the first call.
    HRESULT get_Assistant(IAssistant** pVal) override
    {
        return object(pVal, [](EquipmentSession& s) { return s.getAssistant(); });
    }
    HRESULT get_CheckList(ICheckList** pVal) override
    {
        return object(pVal, [](EquipmentSession& s) { return s.getCheckList(); });
    }
    HRESULT get_Bonder(IBonder** pVal) override
    {
        return object(pVal, [](EquipmentSession& s) -> IBonder* {
            auto* bonder = dynamic_cast<Bonder*>(s.root()->m_bonder);
            return bonder ? bonder->getProxy() : nullptr;
        });
    }
    // The overlay for the window; the root holds it from now on.
    HRESULT get_LiveVideoWin(int32_t hWnd, ILiveVideoWin** pVal) override
    {
        return object(pVal, [hWnd](EquipmentSession& s) -> ILiveVideoWin* {
            LiveVideoWin* window = s.root()->getLiveVideoWin(hWnd);
            return window ? window->getProxy() : nullptr;
        });
    }
    // The up-looking camera, whatever the "ULC Exists" option says: the camera is a member
    // of every machine, and its screens read and set it before the option is turned on.
    HRESULT get_ULC(IULC** pVal) override
    {
        return object(pVal, [](EquipmentSession& s) -> IULC* {
            auto* camera = dynamic_cast<ULC*>(s.root()->m_ulc);
            return camera ? camera->getProxy() : nullptr;
        });
    }
    // The down-looking camera; each call binds its magnification outputs anew.
    HRESULT get_dlc(IDLC** pVal) override
    {
        return object(pVal, [](EquipmentSession& s) -> IDLC* {
            auto* camera = dynamic_cast<DLC*>(s.root()->m_dlc);
            return camera ? camera->getProxy() : nullptr;
        });
    }
    // The conveyor and the wafer cassette handler, on every machine: the client tests the
    // options, not null.
    HRESULT get_MTS(IMTS** pVal) override
    {
        return made(pVal, [](EquipmentSession& s) { return dynamic_cast<MTS*>(s.root()->m_mts); },
                    [](MTS& conveyor) { return conveyor.getProxy(); });
    }
    HRESULT get_WCH(IWCH** pVal) override
    {
        return made(pVal, [](EquipmentSession& s) { return dynamic_cast<WCH*>(s.root()->m_wch); },
                    [](WCH& handler) { return handler.getProxy(); });
    }
    // No axis is handed out here: null.
    HRESULT get_testAxis(IAxis** pVal) override { return absent(pVal); }

    HRESULT get_VisionEnabled(VARIANT_BOOL* pVal) override { return flag(pVal, &EquipmentSession::getVisionEnabled); }
    HRESULT put_VisionEnabled(VARIANT_BOOL v) override { return put(v, &EquipmentSession::putVisionEnabled); }
    HRESULT get_MultisysEnabled(VARIANT_BOOL* pVal) override { return flag(pVal, &EquipmentSession::getMultisysEnabled); }
    HRESULT put_MultisysEnabled(VARIANT_BOOL v) override { return put(v, &EquipmentSession::putMultisysEnabled); }
    HRESULT get_DispensingMachine(VARIANT_BOOL* pVal) override { return flag(pVal, &EquipmentSession::getDispensingMachine); }
    HRESULT get_TRSexists(VARIANT_BOOL* pVal) override { return flag(pVal, &EquipmentSession::getTRSexists); }
    HRESULT put_TRSexists(VARIANT_BOOL v) override { return put(v, &EquipmentSession::putTRSexists); }
    HRESULT get_ULCexists(VARIANT_BOOL* pVal) override { return flag(pVal, &EquipmentSession::getULCexists); }
    HRESULT put_ULCexists(VARIANT_BOOL v) override { return put(v, &EquipmentSession::putULCexists); }
    HRESULT get_SCEnabled(VARIANT_BOOL* pVal) override { return flag(pVal, &EquipmentSession::getSCEnabled); }
    HRESULT put_SCEnabled(VARIANT_BOOL v) override { return put(v, &EquipmentSession::putSCEnabled); }
    HRESULT get_SilverSinteringEnabled(VARIANT_BOOL* pVal) override
    {
        return flag(pVal, &EquipmentSession::getSilverSinteringEnabled);
    }
    HRESULT put_SilverSinteringEnabled(VARIANT_BOOL v) override
    {
        return put(v, &EquipmentSession::putSilverSinteringEnabled);
    }
    HRESULT get_PreciserEnabled(VARIANT_BOOL* pVal) override { return flag(pVal, &EquipmentSession::getPreciserEnabled); }
    HRESULT put_PreciserEnabled(VARIANT_BOOL v) override { return put(v, &EquipmentSession::putPreciserEnabled); }
    HRESULT get_TPelsiraMachine(VARIANT_BOOL* pVal) override { return flag(pVal, &EquipmentSession::getTPelsiraMachine); }
    HRESULT get_NeedStopAfterAlign(VARIANT_BOOL* pVal) override
    {
        return flag(pVal, &EquipmentSession::getNeedStopAfterAlign);
    }
    HRESULT put_NeedStopAfterAlign(VARIANT_BOOL v) override { return put(v, &EquipmentSession::putNeedStopAfterAlign); }

    // The root's answer, not always true.
    HRESULT RestoreEquipment(BSTR path, VARIANT_BOOL* retVal) override
    {
        if (!retVal) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        *retVal = toVariantBool(m_session->RestoreEquipment(devoziv::bstrToPtString(path)));
        return S_OK;
    }
    // The machine set-up file.
    HRESULT ExportToXML(BSTR path, VARIANT_BOOL* retVal) override
    {
        if (!retVal) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        *retVal = toVariantBool(m_session->ExportToXML(devoziv::bstrToPtString(path)));
        return S_OK;
    }
    HRESULT ImportFromXML(BSTR path, VARIANT_BOOL* retVal) override
    {
        if (!retVal) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        *retVal = toVariantBool(m_session->ImportFromXML(devoziv::bstrToPtString(path)));
        return S_OK;
    }
    HRESULT Destroy(VARIANT_BOOL* pVal) override
    {
        if (!pVal) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        m_session->destroy();
        *pVal = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT BackUpDB() override { return ready() ? S_OK : E_UNEXPECTED; }
    HRESULT changeParlist() override
    {
        if (!ready()) return E_UNEXPECTED;
        return devoziv::guardCall("Equipment", "changeParlist", [&] {
            m_session->changeParlist();
            if (auto* bonder = dynamic_cast<Bonder*>(m_session->root()->m_bonder))
                bonder->resetParameters();
            return S_OK;
        });
    }

private:
    bool ready() const { return m_session != nullptr; }

    template <class I, class Fn>
    HRESULT object(I** out, Fn&& fn)
    {
        if (!out) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        *out = fn(*m_session);
        return S_OK;
    }
    // The wrapper of the engine object that find returns; null when there is none, and
    // E_OUTOFMEMORY (out null) when its wrapper cannot be made.
    template <class I, class Find, class Wrap>
    HRESULT made(I** out, Find&& find, Wrap&& wrap)
    {
        if (!out) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        *out = nullptr;
        auto* engineObject = find(*m_session);
        if (!engineObject) return S_OK;
        *out = wrap(*engineObject);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    template <class I>
    HRESULT absent(I** out)
    {
        if (!out) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        *out = nullptr;
        return S_OK;
    }
    HRESULT flag(VARIANT_BOOL* out, int (EquipmentSession::*get)())
    {
        if (!out) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        *out = toVariantBool((m_session.get()->*get)());
        return S_OK;
    }
    HRESULT put(VARIANT_BOOL value, void (EquipmentSession::*set)(int))
    {
        if (!ready()) return E_UNEXPECTED;
        (m_session.get()->*set)(fromVariantBool(value) ? 1 : 0);
        return S_OK;
    }
    HRESULT result(VARIANT_BOOL* out, int value)
    {
        if (!out) return E_POINTER;
        if (!ready()) return E_UNEXPECTED;
        *out = toVariantBool(value);
        return S_OK;
    }

    std::unique_ptr<EquipmentSession> m_session;
};

}  // namespace

DEVOZIV_COCLASS(Equipment, CEquipment)
