/*
 * Builds the tests' data roots by running an equipment session on a chosen folder, and copies
 * finished roots to where a test wants them. makePreset points QUIVRA_ROOT at the folder, opens a
 * session, lets setUp change its values and stores the root. The helpers on that path throw, and
 * makePreset turns the exception into its returned text. presetName also names the folder that
 * presetFolder and copyPreset look in. QUIVRA_ROOT belongs to the whole process, so two presets
 * must not be made at once in one process.
 */
#include "presets.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/parameter.h"
#include "engine/devices/factory/lld_factory.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace telvarotest {

namespace {

// Puts QUIVRA_ROOT back when the preset is made.
class RootScope {
public:
    explicit RootScope(const fs::path& root)
    {
        // Copied into a string, because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("QUIVRA_ROOT")) m_old = old;
        setenv("QUIVRA_ROOT", root.c_str(), 1);
    }
    ~RootScope()
    {
        if (m_old)
            setenv("QUIVRA_ROOT", m_old->c_str(), 1);
        else
            unsetenv("QUIVRA_ROOT");
    }

private:
    // Empty means the variable was not set at all, which the destructor answers with unsetenv; a
    // variable set to an empty text is put back as such.
    std::optional<std::string> m_old;
};

// Binds a device to its hardware twin and stores the choice; throws when refused.
void bindHardware(EquipmentSession& session, int32_t id)
{
    auto* factory = dynamic_cast<LLDObjFactory*>(session.root()->getLLDObjFactory());
    std::string error;
    // Both calls report success as 1, and the short circuit keeps save from running after a
    // refused type. Without the expected factory the message ends with no reason, since nothing
    // filled error.
    if (!factory || factory->setObjectType(id, LLD_OT_HARDWARE, &error) != 1 || factory->save(id, &error) != 1)
        throw std::runtime_error("device " + std::to_string(id) + " not bound to hardware: " + error);
}

// Sets a parameter of a list; throws when the list lacks it or refuses the value.
void setParameter(ParList& list, const char* name, const char* value)
{
    Parameter* parameter = list.getPar(PtString(name));
    if (!parameter) throw std::runtime_error(std::string("no parameter ") + name);
    const int taken = parameter->setValString(PtString(value));
    // Called before the check so that it also runs when the value was refused; taken carries the
    // result past it.
    parameter->Forget();
    if (taken != 1) throw std::runtime_error(std::string(name) + " refused " + value);
}

// The switch has no default: a new preset needs a case here as well as in presetName and
// allPresets.
void setUp(Preset preset, EquipmentSession& session)
{
    switch (preset) {
    case Preset::Fresh:
        break;
    case Preset::Standard:
        session.putTPelsiraMachine(0);
        session.putDispensingMachine(0);
        session.putULCexists(1);
        break;
    case Preset::StandardNoULC:
        session.putTPelsiraMachine(0);
        session.putDispensingMachine(0);
        session.putULCexists(0);
        break;
    case Preset::Tower:
        session.putTPelsiraMachine(0);
        session.putDispensingMachine(0);
        session.putULCexists(1);
        bindHardware(session, LLD_O_AXIS_HEAD_X);
        bindHardware(session, LLD_O_EFF_ALERT_RED);
        break;
    case Preset::WaferMap: {
        session.putTPelsiraMachine(0);
        session.putDispensingMachine(0);
        session.putULCexists(1);
        auto* bonder = dynamic_cast<Bonder*>(session.root()->m_bonder);
        if (!bonder) throw std::runtime_error("the session has no bonder");
        bonder->m_specialWaferMapEnable = 1;
        break;
    }
    case Preset::Cassette: {
        session.putTPelsiraMachine(0);
        session.putDispensingMachine(0);
        session.putULCexists(1);
        auto* bonder = dynamic_cast<Bonder*>(session.root()->m_bonder);
        auto* handler = dynamic_cast<WCH*>(session.root()->m_wch);
        // Checked before the first parameter is set, as both objects are dereferenced below.
        if (!bonder || !handler) throw std::runtime_error("the session has no bonder or cassette handler");
        setParameter(*bonder->generalParList(), "Bond Material Loading", "Auto");
        setParameter(handler->m_params, "WCH Enabled", "Yes");
        setParameter(handler->m_params, "Barcode Reader Enabled", "Yes");
        // The cassette sensor on its hardware twin: the stand-in's input reads no cassette
        // until a test drives it.
        bindHardware(session, LLD_O_SEN_CASSETTE_EXISTS);
        break;
    }
    case Preset::Dispensing:
        session.putTPelsiraMachine(0);
        session.putDispensingMachine(1);
        session.putULCexists(0);
        session.putTRSexists(0);
        break;
    }
}

}  // namespace

const char* presetName(Preset preset)
{
    switch (preset) {
    case Preset::Fresh: return "fresh";
    case Preset::Standard: return "standard";
    case Preset::Dispensing: return "dispensing";
    case Preset::Tower: return "tower";
    case Preset::WaferMap: return "wafermap";
    case Preset::StandardNoULC: return "standard-noulc";
    case Preset::Cassette: return "cassette";
    }
    // Reached only for a value that is none of the enumerators above.
    return "unknown";
}

std::vector<Preset> allPresets()
{
    return {Preset::Fresh,    Preset::Standard,      Preset::Dispensing, Preset::Tower,
            Preset::WaferMap, Preset::StandardNoULC, Preset::Cassette};
}

fs::path presetFolder(Preset preset)
{
    return fs::path(TELVARO_PRESETS_DIR) / presetName(preset);
}

std::string makePreset(Preset preset, const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    // Declared before the session and so destroyed after it: the session closes while QUIVRA_ROOT
    // still names this folder, on the early return and on an exception too.
    RootScope scope(folder);
    try {
        EquipmentSession session;
        setUp(preset, session);
        if (session.root()->Store(3) != 0) return "the root of the preset was not stored";
    } catch (const std::exception& e) {
        return std::string("the session failed: ") + e.what();
    }
    return {};
}

bool copyPreset(Preset preset, const fs::path& root)
{
    const fs::path source = presetFolder(preset);
    std::error_code ec;
    if (!fs::is_directory(source / "Quivra", ec)) return false;
    // Merges into root: files there without a counterpart in the preset stay. A failed copy also
    // returns false and may leave root partly filled.
    fs::copy(source, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace telvarotest
