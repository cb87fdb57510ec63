/*
 * Keeps the one table that leads from an object kind to its page module, and supplies recording
 * modules for kinds that have none. Kinds 1 to 6 map to places 0 to 5, and every access checks the
 * range before it computes the index. The recording modules turn each call into a line of the
 * shared call log, using the procedure names of their kind.
 */
#include "pages/page_module.h"

namespace telvaro {

bool isObjectType(int32_t kind)
{
    return kind >= kFirstObjectType && kind <= kLastObjectType;
}

// The texts fill PageProcedureNames by position: module, init, create, createFrom, load, reload,
// remove, save. A new field or a changed order there must be repeated in every row. The carrier
// has its own words, with ShowCarrier as load and UndoCarrier as reload.
PageProcedureNames pageProcedureNames(SelCreateObjectType kind)
{
    switch (kind) {
    case SelCreateObjectType::Die:
        return {"mdlFGDie", "InitDiePage", "CreateDie", "CreateDieFrom", "LoadDie", "ReloadDie", "RemoveDie", "SaveDie"};
    case SelCreateObjectType::Carrier:
        return {"mdlFGCarrier", "InitCarrierGrid", "CreateCarrier", "CreateCarrierFrom", "ShowCarrier", "UndoCarrier",
                "RemoveCarrier", "SaveCarrier"};
    case SelCreateObjectType::SingleCell:
        return {"mdlFGCell", "InitSCPage", "CreateSC", "CreateSCFrom", "LoadSC", "ReloadSC", "RemoveSC", "SaveSC"};
    case SelCreateObjectType::MultiCell:
        return {"mdlFGMCell", "InitMCPage", "CreateMC", "CreateMCFrom", "LoadMC", "ReloadMC", "RemoveMC", "SaveMC"};
    case SelCreateObjectType::Tray:
        return {"mdlFGTray", "InitTrayPage", "CreateTray", "CreateTrayFrom", "LoadTray", "ReloadTray", "RemoveTray",
                "SaveTray"};
    case SelCreateObjectType::Application:
        return {"mdlFGApp", "InitAppPage", "CreateApp", "CreateAppFrom", "LoadApp", "ReloadApp", "RemoveApp", "SaveApp"};
    case SelCreateObjectType::None:
        break;
    }
    return {};
}

PageModule* PagePlaces::module(SelCreateObjectType kind) const
{
    return module(static_cast<int32_t>(kind));
}

// Kind 5, the tray, is read from place 4. The returned pointer does not own the module, so it must
// not be kept beyond an install or clear that drops it.
PageModule* PagePlaces::module(int32_t kind) const
{
    if (!isObjectType(kind)) return nullptr;
    return m_places[size_t(kind - kFirstObjectType)].get();
}

void PagePlaces::install(SelCreateObjectType kind, std::shared_ptr<PageModule> module)
{
    const int32_t k = static_cast<int32_t>(kind);
    if (!isObjectType(k)) return;
    m_places[size_t(k - kFirstObjectType)] = std::move(module);
}

void PagePlaces::clear()
{
    for (auto& place : m_places) place.reset();
}

PagePlaces& pagePlaces()
{
    static PagePlaces places;
    return places;
}

PageCallLog& pageCallLog()
{
    static PageCallLog log;
    return log;
}

RecordingPageModule::RecordingPageModule(SelCreateObjectType kind) : m_kind(kind) {}

void RecordingPageModule::record(const char* procedure, const QString& arguments)
{
    const PageProcedureNames names = pageProcedureNames(m_kind);
    // All three parts are filled in by one arg() call, so a "%1" inside an object name stays as it
    // is. Copying C1 to C2 on a single cell logs "mdlFGCell.CreateSCFrom(C1, C2)".
    pageCallLog().add(QStringLiteral("%1.%2(%3)").arg(QString::fromUtf8(names.module), QString::fromUtf8(procedure),
                                                      arguments));
}

void RecordingPageModule::InitPage()
{
    record(pageProcedureNames(m_kind).init, QString());
}

void RecordingPageModule::CreateObject(const QString& name)
{
    record(pageProcedureNames(m_kind).create, name);
}

void RecordingPageModule::CreateObjectFrom(const QString& source, const QString& name)
{
    record(pageProcedureNames(m_kind).createFrom, source + QStringLiteral(", ") + name);
}

void RecordingPageModule::LoadObject(const QString& name)
{
    record(pageProcedureNames(m_kind).load, name);
}

void RecordingPageModule::ReloadObject(const QString& name)
{
    record(pageProcedureNames(m_kind).reload, name);
}

void RecordingPageModule::RemoveObject(const QString& name, bool& cancel)
{
    record(pageProcedureNames(m_kind).remove, name);
    const bool takesCancel = m_kind != SelCreateObjectType::Carrier && m_kind != SelCreateObjectType::Application;
    // The flag is only ever raised, so a True from an earlier removal survives a later one that
    // goes through.
    if (takesCancel && cancelNames.contains(name)) cancel = true;
}

bool RecordingPageModule::SaveObject(const QString& name)
{
    // The die's and the carrier's saves take no name.
    const bool named = m_kind != SelCreateObjectType::Die && m_kind != SelCreateObjectType::Carrier;
    record(pageProcedureNames(m_kind).save, named ? name : QString());
    return saveResult;
}

void installRecordingPages()
{
    PagePlaces& places = pagePlaces();
    for (int32_t k = kFirstObjectType; k <= kLastObjectType; ++k) {
        const auto kind = static_cast<SelCreateObjectType>(k);
        // Occupied places are skipped, so real pages installed beforehand stay, and a second run
        // changes nothing.
        if (!places.module(kind)) places.install(kind, std::make_shared<RecordingPageModule>(kind));
    }
}

}  // namespace telvaro
