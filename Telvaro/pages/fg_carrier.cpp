/*
 * Looks up, shows and edits one die carrier at a time on the die page's carrier grid. All state
 * sits in a single CarrierModule, and both the CarrierPage adapter and the mdlFGCarrier functions
 * work on it. ShowCarrier finds a carrier by name, fills the grid from its general parameter list
 * and hands the same list to the listener. InitCarrierGrid has to run first, because it ties the
 * commander and the listener to the grid that ShowCarrier fills. The helpers in the unnamed
 * namespace throw, and the public functions that call the server wrap them in trapErrors.
 */
#include "pages/fg_carrier.h"

#include "config/fg_listener.h"
#include "config/param_grid_binding.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/param_grid_fill.h"
#include "pages/page_kit.h"
#include "pages/page_module.h"
#include "programming/programming_faces.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <memory>

namespace telvaro {

namespace {

using namespace pagekit;

// Titles and widths are matched by position, so both lists need the same length and order:
// Parameter Name is the second title and takes the second width, 30.
const QStringList kCarrierTitles = {QStringLiteral("Parameter Group"), QStringLiteral("Parameter Name"),
                                    QStringLiteral("Value"), QStringLiteral("Units")};
const std::vector<uint8_t> kCarrierWidths = {0, 30, 12, 8};
constexpr int32_t kCarrierGrid = 1;

// The listener and commander are kept here because they are needed after InitCarrierGrid returns:
// the grid is given the listener's address, and ShowCarrier later fills rows through the same
// commander.
struct CarrierModule {
    comrt::ComPtr<IDieCarrier> edited;
    CFGListener listener;
    grids::CFlexGridCommander commander;
    CarrierPageHooks hooks;
};

CarrierModule& module()
{
    // The object is never deleted, so no destructor releases its server references at exit;
    // dropServerObjects lets them go instead.
    static CarrierModule* m = new CarrierModule;  // lives for the program's run
    return *m;
}

// A call that succeeds can still leave the pointer empty, and the caller decides what that means:
// ShowCarrier returns early, CopyWaffle turns it into an error.
comrt::ComPtr<IDieCarrier> carrierByName(const QString& name)
{
    comrt::ComPtr<IDieCarrier> carrier;
    check(bonder().getDieCarrierByName(bstr(name).get(), carrier.put()), "IBonder.getDieCarrierByName");
    return carrier;
}

QString carrierName(IDieCarrier* carrier)
{
    comrt::Bstr name;
    check(carrier->get_Name(name.put()), "IDieCarrier.Name");
    return text(name);
}

// Never returns an empty pointer: a missing list throws, so ShowCarrier can use the result
// untested.
comrt::ComPtr<IParams> generalList(IDieCarrier* carrier)
{
    comrt::ComPtr<IParams> list;
    check(carrier->get_GeneralParList(list.put()), "IDieCarrier.GeneralParList");
    if (!list) throw objectNotSet("IDieCarrier.GeneralParList");
    return list;
}

// The names of the carriers of the die's carrier kind, in the server's order.
QStringList carriersOfKind(IDie* die)
{
    // Indexes run from 0, so a count of 3 asks for 0, 1 and 2. An empty carrier at any index
    // throws, which gives up the whole list instead of returning part of it.
    int32_t count = 0;
    check(bonder().get_DieCarrierNumberOfType(die, &count), "IBonder.DieCarrierNumberOfType");
    QStringList names;
    for (int32_t j = 0; j < count; ++j) {
        comrt::ComPtr<IDieCarrier> carrier;
        check(bonder().getDieCarrierByIndexOfType(die, j, carrier.put()), "IBonder.getDieCarrierByIndexOfType");
        if (!carrier) throw objectNotSet("IBonder.getDieCarrierByIndexOfType");
        names << carrierName(carrier.get());
    }
    return names;
}

RuntimeError copyRefused(const QString& description)
{
    return RuntimeError(5, description, QStringLiteral("mdlFGCarrier.CopyWaffle"));
}

// createDieCarrierFrom takes two names and hands back no object, so the new carrier is looked up
// by name to become the edited one. Failures leave as exceptions for the trapErrors of
// CreateCarrierFrom or CopyWaffle.
void createFrom(const QString& source, const QString& name)
{
    check(bonder().createDieCarrierFrom(bstr(source).get(), bstr(name).get()), "IBonder.createDieCarrierFrom");
    module().edited = carrierByName(name);
}

// Holds no state of its own: each call is forwarded to an mdlFGCarrier function, so every instance
// acts on the same edited carrier.
class CarrierPage final : public PageModule {
public:
    void InitPage() override { mdlFGCarrier::InitCarrierGrid(); }
    void CreateObject(const QString& name) override { mdlFGCarrier::CreateCarrier(name); }
    void CreateObjectFrom(const QString& source, const QString& name) override
    {
        mdlFGCarrier::CreateCarrierFrom(source, name);
    }
    void LoadObject(const QString& name) override { mdlFGCarrier::ShowCarrier(name); }
    void ReloadObject(const QString& name) override { mdlFGCarrier::UndoCarrier(name); }
    void RemoveObject(const QString& name, bool&) override { mdlFGCarrier::RemoveCarrier(name); }
    bool SaveObject(const QString& name) override
    {
        mdlFGCarrier::SaveCarrier(name);
        return true;
    }
};

}  // namespace

namespace mdlFGCarrier {

void setPageHooks(CarrierPageHooks hooks)
{
    module().hooks = std::move(hooks);
}

void InitCarrierGrid()
{
    trapErrors("InitCarrierGrid", [] {
        IProgrammingScreen* screen = programmingScreen();
        if (!screen) throw objectNotSet("ctlProgramming");
        grids::ctlFlexGrid* grid = screen->GetDieFlexGrid(kCarrierGrid);
        if (!grid) throw objectNotSet("DieParamsTable");
        CarrierModule& m = module();
        grid->InitListener(&m.listener);
        m.commander.Init(*grid, kCarrierTitles, kCarrierWidths, 1, 1);
        m.commander.ClearAll();  // the groups of an earlier set-up go with their rows
    });
}

void ShowCarrier(const QString& name)
{
    trapErrors("ShowCarrier", [&] {
        CarrierModule& m = module();
        m.edited = carrierByName(name);
        // Returning here also skips the hooks, so the align panel and the carrier controls keep
        // what they showed before.
        if (!m.edited) return;
        // Showing a carrier also writes to it: it takes the name of the die being edited. With no
        // hook or no edited die, its die name is left alone.
        if (m.hooks.editedDie) {
            if (comrt::ComPtr<IDie> die = m.hooks.editedDie()) {
                comrt::Bstr dieName;
                check(die->get_Name(dieName.put()), "IDie.Name");
                check(m.edited->put_DieName(dieName.get()), "IDieCarrier.DieName");
            }
        }
        const comrt::ComPtr<IParams> list = generalList(m.edited.get());
        grids::FillParamGrid(list.get(), m.commander, QString(), false, -1);
        m.listener.SetParamList(list.get());
        VARIANT_BOOL taught = VARIANT_FALSE;
        check(m.edited->get_AlignTaught(&taught), "IDieCarrier.AlignTaught");
        // The true value of a VARIANT_BOOL is -1, so it is compared with VARIANT_FALSE to get a
        // plain bool.
        if (m.hooks.setAlignTaught) m.hooks.setAlignTaught(taught != VARIANT_FALSE);
        DIE_CARRIERS_TYPE kind = DIE_CARRIER_UNKNOWN_TYPE;
        check(m.edited->get_Type(&kind), "IDieCarrier.Type");
        if (m.hooks.updateControls) m.hooks.updateControls(kind);
    });
}

void CreateCarrier(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("CreateCarrier", [&] {
        check(bonder().addNewDieCarrier(bstr(name).get()), "IBonder.addNewDieCarrier");
        module().edited = carrierByName(name);
    });
}

void CreateCarrierFrom(const QString& source, const QString& name)
{
    if (source.isEmpty() || name.isEmpty()) return;
    trapErrors("CreateCarrierFrom", [&] { createFrom(source, name); });
}

void CopyWaffle(const QString& source, const QString& target)
{
    // A copy onto itself would remove the only copy of the source first.
    if (source.isEmpty() || target.isEmpty() || source == target) return;
    // Tells a refused copy, which leaves the target untouched, from one that went on to the
    // removal. It lives outside the lambda because it is read after trapErrors has returned.
    bool replaced = false;
    trapErrors("CopyWaffle", [&] {
        // The server copies a carrier only for a die of the target's name and only from a
        // carrier of that die's kind; anything else would leave the die without a carrier.
        comrt::ComPtr<IDie> die;
        check(bonder().getDieByName(bstr(target).get(), die.put()), "IBonder.getDieByName");
        if (!die) throw copyRefused(QStringLiteral("The die ") + target + QStringLiteral(" does not exist."));
        // Only tests that the source exists; the edited carrier is not changed. With source A and
        // target D1, the copy goes ahead only if die D1 exists, carrier A exists and A is listed
        // for D1's carrier kind.
        if (!carrierByName(source))
            throw copyRefused(QStringLiteral("The die carrier ") + source + QStringLiteral(" does not exist."));
        if (!carriersOfKind(die.get()).contains(source))
            throw copyRefused(QStringLiteral("The die carrier ") + source +
                              QStringLiteral(" is not of the carrier kind of the die ") + target + QStringLiteral("."));
        replaced = true;
        // Nothing here keeps the old target's contents, so every check that can refuse the copy
        // has to come before this call.
        check(bonder().removeDieCarrier(bstr(target).get()), "IBonder.removeDieCarrier");
        createFrom(source, target);
        if (!module().edited)
            throw copyRefused(QStringLiteral("The die carrier ") + source + QStringLiteral(" could not be copied to ") +
                              target + QStringLiteral("."));
    });
    if (replaced && !module().edited) {
        // The copy failed after the target was removed: the die gets a carrier of its kind.
        trapErrors("CopyWaffle", [&] {
            check(bonder().addNewDieCarrier(bstr(target).get()), "IBonder.addNewDieCarrier");
            module().edited = carrierByName(target);
        });
    }
    if (replaced) ShowCarrier(target);
}

void RemoveCarrier(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("RemoveCarrier", [&] {
        // Emptied before the server call, so the module gives up its reference even when the
        // removal fails.
        module().edited = {};
        check(bonder().removeDieCarrier(bstr(name).get()), "IBonder.removeDieCarrier");
    });
}

void SaveCarrier(const QString&)
{
    trapErrors("SaveCarrier", [] {
        if (CarrierModule& m = module(); m.edited) check(m.edited->Save(), "IDieCarrier.Save");
    });
}

void UndoCarrier(const QString& name)
{
    bool refreshed = false;
    trapErrors("UndoCarrier", [&] {
        CarrierModule& m = module();
        if (!m.edited) return;
        check(m.edited->Refresh(), "IDieCarrier.Refresh");
        // Reached only when Refresh succeeded. ShowCarrier then runs outside this trap, since it
        // reports its own errors.
        refreshed = true;
    });
    if (refreshed) ShowCarrier(name);
}

comrt::ComPtr<IDieCarrier> GetCurrentCarrier()
{
    return module().edited;
}

QStringList GetCarrierNames(IDie* die)
{
    QStringList names;
    trapErrors("GetCarrierNames", [&] {
        if (!die) throw objectNotSet("IDie");
        comrt::Bstr own;
        check(die->get_Name(own.put()), "IDie.Name");
        QStringList found;
        for (const QString& name : carriersOfKind(die))
            if (name != text(own)) found << name;
        // Assigned last, so a failure on the way leaves names empty. For die D1 with carriers A,
        // D1 and B the result is A, B; with D1 alone it is one empty name.
        names = found.isEmpty() ? QStringList{QString()} : found;
    });
    return names;
}

void dropServerObjects()
{
    // The listener is given its list separately from the edited carrier, so both have to be
    // cleared. The hooks and the grid set-up stay.
    CarrierModule& m = module();
    m.edited = {};
    m.listener.SetParamList(nullptr);
}

}  // namespace mdlFGCarrier

void installCarrierPage()
{
    pagePlaces().install(SelCreateObjectType::Carrier, std::make_shared<CarrierPage>());
}

}  // namespace telvaro
