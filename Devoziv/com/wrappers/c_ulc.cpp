// ULC: the client's face of the up-looking camera (IULC) with the camera face
// (IBasicCamera); its pump delivers Activated on the client's thread.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/basic_camera_face.h"
#include "com/wrappers/device_access.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "engine/db/camera.h"

namespace {

// Ties one engine camera to the client's sinks and to the shared camera face. Binding comes first
// and starts the pump, the pump hands event ids to _fireEvent, and detaching stops it. The
// constructor refuses rebinding, so the pump stays with the camera it was started for.
class CULC final : public comrt::Object<comrt::DualImpl<IULC>, comrt::ConnectionPointContainerImpl<_IULCEvents>,
                                        devoziv::BasicCameraFace, comrt::EngineBoundImpl<ULC>> {
public:
    CULC() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        auto* ulc = reinterpret_cast<ULC*>(pointer);
        if (HRESULT hr = m_binding.bind(ulc); FAILED(hr)) return hr;
        // Reached only after a successful bind, so a refused pointer is never dereferenced for its
        // events and starts no pump.
        devoziv::startDevicePump(m_pump, ulc->events(), events(), identity(), [this](int32_t id) { _fireEvent(id); });
        return S_OK;
    }
    HRESULT _fireEvent(int32_t eventID) override
    {
        // Other ids are dropped and still answer S_OK.
        if (eventID == ULC::ACTIVATED) events().fire<_IULCEvents>([](_IULCEvents* sink) { sink->Activated(); });
        return S_OK;
    }

    HRESULT getPixelSize(double* X, double* Y) override
    {
        // Both pointers are tested before the camera is read, so one null leaves the other output
        // untouched.
        if (!X || !Y) return E_POINTER;
        return run([&](BasicCamera& c) {
            const PixelSize p = c.getCurrentPixelSize();
            *X = p.m_x;
            *Y = p.m_y;
        });
    }
    HRESULT setPixelSize(double X, double Y) override
    {
        return run([&](BasicCamera& c) { c.setCurrentPixelSize(PixelSize(X, Y)); });
    }

protected:
    void onDetach() override { m_pump.stop(); }
    BasicCamera* camera() override { return m_binding.get(); }
    const char* faceName() const override { return "ULC"; }

private:
    comrt::EventPump<int32_t> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(ULC, CULC)
