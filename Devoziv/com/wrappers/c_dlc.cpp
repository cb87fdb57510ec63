// dlc: the client's face of the down-looking camera (IDLC) with the camera face
// (IBasicCamera); its pump delivers MagnificationChanged and Activated on the client's thread.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/basic_camera_face.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/camera.h"

namespace {

// An event travels from the camera's queue through m_pump to _fireEvent, which calls the connected
// sinks. Property calls go the other way, through the camera face's get and run, which pass a
// BasicCamera that dlcOf turns back into a DLC.
class CDLC final : public comrt::Object<comrt::DualImpl<IDLC>, comrt::ConnectionPointContainerImpl<_IDLCEvents>,
                                        devoziv::BasicCameraFace, comrt::EngineBoundImpl<DLC>> {
public:
    CDLC() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pOwner) override
    {
        auto* dlc = reinterpret_cast<DLC*>(pOwner);
        // Binding comes before the pump: a refused pointer returns here, before dlc is
        // dereferenced and before any event can be delivered.
        if (HRESULT hr = m_binding.bind(dlc); FAILED(hr)) return hr;
        // The callback holds a bare this, so the pump must not outlive the object's use; onDetach
        // stops it.
        devoziv::startDevicePump(m_pump, dlc->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    // The magnification is read when the event is fired.
    HRESULT _fireEvent(int32_t eventID) override
    {
        switch (eventID) {
        case DLC::MAGNIFICATION_CHANGED: {
            DLC* dlc = m_binding.get();
            // Read once and captured by value, so the sinks of one event get the same number. With
            // no camera bound, 0 is sent.
            const auto mag = static_cast<CameraMagnification>(dlc ? dlc->getMagnification() : 0);
            events().fire<_IDLCEvents>([mag](_IDLCEvents* sink) { sink->MagnificationChanged(mag); });
            break;
        }
        case DLC::ACTIVATED:
            events().fire<_IDLCEvents>([](_IDLCEvents* sink) { sink->Activated(); });
            break;
        default: break;
        }
        return S_OK;
    }

    HRESULT get_Magnification(CameraMagnification* pVal) override
    {
        return get(pVal, [](BasicCamera& c) { return static_cast<CameraMagnification>(dlcOf(c).getMagnification()); });
    }
    // Refused without effect while the camera is busy.
    HRESULT put_Magnification(CameraMagnification newVal) override
    {
        // The result is dropped, so a refusal does not show in the returned code;
        // get_Magnification tells what is in force.
        return run([&](BasicCamera& c) { (void)dlcOf(c).setMagnification(newVal); });
    }
    HRESULT getPixelSize(CameraMagnification mag, double* X, double* Y) override
    {
        // Both pointers are tested before the camera is asked, so one null leaves the other output
        // untouched.
        if (!X || !Y) return E_POINTER;
        return run([&](BasicCamera& c) {
            const PixelSize p = dlcOf(c).getPixelSize(mag);
            *X = p.m_x;
            *Y = p.m_y;
        });
    }
    HRESULT setPixelSize(CameraMagnification mag, double X, double Y) override
    {
        return run([&](BasicCamera& c) { dlcOf(c).setPixelSize(mag, PixelSize(X, Y)); });
    }

protected:
    void onDetach() override { m_pump.stop(); }
    BasicCamera* camera() override { return m_binding.get(); }
    const char* faceName() const override { return "dlc"; }

private:
    // The cast is unchecked; it holds because camera() gives the face nothing but the bound DLC.
    static DLC& dlcOf(BasicCamera& c) { return static_cast<DLC&>(c); }

    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(dlc, CDLC)
