#include "programming/aid_server.h"

#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro::aids {

namespace aid_server_impl {

constexpr int32_t kMoveWait = 5000;  // ms for each wait of a move

// Builds the error without throwing it, so the throw stays visible at the place of use. The
// argument names what was missing and appears in the message.
RuntimeError notSet(const QString& what)
{
    return RuntimeError(91, QStringLiteral("Object variable or With block variable not set (%1)").arg(what),
                        QStringLiteral("Telvaro"));
}

// The member pointer picks the bonder's getter, so one body serves all the recipe types below. A
// missing bonder throws, whereas a failed lookup gives a null pointer that callers have to test.
template <class Object>
comrt::ComPtr<Object> byName(HRESULT (IBonder::*get)(BSTR, Object**), const QString& name)
{
    comrt::ComPtr<Object> object;
    if (!g_Bonder) throw notSet(QStringLiteral("bonder"));
    // A name that names nothing is no error: the caller decides what a missing object means.
    if (FAILED((g_Bonder.get()->*get)(bstr(name).get(), object.put()))) object = {};
    return object;
}

// The returned pointer is borrowed from the global and must not be released by the caller.
IBHead* head()
{
    if (g_BHead) return g_BHead.get();
    throw notSet(QStringLiteral("bond head"));
}

}  // namespace aid_server_impl

using namespace aid_server_impl;

QString text(const comrt::Bstr& value)
{
    return QString::fromStdString(value.utf8());
}

comrt::Bstr bstr(const QString& value)
{
    return comrt::Bstr(value.toStdString());
}

comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* list, int32_t index)
{
    // siteCount gives 0 for a missing list, and the range is checked before Item is called, so a
    // bad index gives null instead of a COM error.
    if (!list || index < 0 || index >= siteCount(list)) return {};
    comrt::Variant item;
    check(list->Item(index, item.put()), "ISiteParams.Item");
    // An item that holds no object also counts as no site.
    if (item->vt != VT_DISPATCH || !item->pdispVal) return {};
    return comrt::queryInterface<ISiteParameter>(item->pdispVal);
}

int32_t siteCount(ISiteParams* list)
{
    int32_t n = 0;
    if (list) check(list->Count(&n), "ISiteParams.Count");
    // A negative count is reported as 0, so loops over the sites do not run and siteAt rejects any
    // index.
    return n < 0 ? 0 : n;
}

// Throws at the first field that cannot be read, so a caller does not get a half-filled result.
SiteFields fieldsOf(ISiteParameter* site)
{
    if (!site) throw notSet(QStringLiteral("site"));
    SiteFields f;
    comrt::Bstr s;
    check(site->get_alias(s.put()), "ISiteParameter.alias");
    f.alias = text(s);
    comrt::Bstr n;
    check(site->get_Name(n.put()), "ISiteParameter.Name");
    f.name = text(n);
    comrt::Bstr d;
    check(site->get_devType(d.put()), "ISiteParameter.devType");
    f.devType = text(d);
    check(site->get_X(&f.x), "ISiteParameter.X");
    check(site->get_Y(&f.y), "ISiteParameter.Y");
    check(site->get_Z(&f.z), "ISiteParameter.Z");
    VARIANT_BOOL on = VARIANT_FALSE;
    check(site->get_Enabled(&on), "ISiteParameter.Enabled");
    f.enabled = on != VARIANT_FALSE;
    return f;
}

double focusOf(ISiteParameter* site)
{
    if (!site) throw notSet(QStringLiteral("site"));
    double focus = 0;
    check(site->GetFocus(&focus), "ISiteParameter.GetFocus");
    return focus;
}

QString paramText(IParams* list, const char* name)
{
    if (!list) throw notSet(QString::fromUtf8(name));
    comrt::ComPtr<IParameter> p;
    check(list->Find(comrt::Bstr(name).get(), p.put()), "IParams.Find");
    // Find can succeed and still deliver no object; that case is reported like a missing list,
    // with the parameter's name in the message.
    if (!p) throw notSet(QString::fromUtf8(name));
    comrt::Bstr value;
    check(p->get_Val(value.put()), "IParameter.Val");
    return text(value);
}

double toDouble(const QString& value)
{
    bool ok = false;
    const double d = value.trimmed().toDouble(&ok);
    if (!ok) throw RuntimeError(13, QStringLiteral("Type mismatch"), QStringLiteral("Telvaro"));
    return d;
}

double paramDouble(IParams* list, const char* name)
{
    return toDouble(paramText(list, name));
}

double paramStored(IParams* list, const char* name)
{
    comrt::ComPtr<IParameter> p;
    check(list->Find(comrt::Bstr(name).get(), p.put()), "IParams.Find");
    if (!p) throw notSet(QString::fromUtf8(name));
    ParameterType type = PT_STRING;
    check(p->get_Type(&type), "IParameter.Type");
    // Only a parameter of type double has its number read directly. Other types take the way
    // through the text and can therefore throw the type mismatch.
    if (type != PT_DOUBLE) return paramDouble(list, name);
    double value = 0;
    check(p->get_DoubleVal(&value), "IParameter.DoubleVal");
    return value;
}

int32_t paramLong(IParams* list, const char* name)
{
    // The text is read as a double first, so "12.0" is accepted as well as "12".
    return toLong(paramDouble(list, name));
}

comrt::ComPtr<IMC> multiCell(const QString& name) { return byName(&IBonder::getMultiCellByName, name); }
comrt::ComPtr<ISC> singleCell(const QString& name) { return byName(&IBonder::getSingleCellByName, name); }
comrt::ComPtr<IDie> die(const QString& name) { return byName(&IBonder::getDieByName, name); }
comrt::ComPtr<ITray> tray(const QString& name) { return byName(&IBonder::getTrayByName, name); }
comrt::ComPtr<IDieCarrier> carrier(const QString& name) { return byName(&IBonder::getDieCarrierByName, name); }
comrt::ComPtr<IApplication> application(const QString& name)
{
    return byName(&IBonder::getApplicationByName, name);
}

// A null object throws, but the list returned may itself be null when the server gives none;
// siteCount and siteAt accept that. The two overloads below behave the same way.
comrt::ComPtr<ISiteParams> sitesOf(IMC* mc)
{
    comrt::ComPtr<ISiteParams> list;
    if (!mc) throw notSet(QStringLiteral("multi cell"));
    check(mc->get_SitesList(list.put()), "IMC.SitesList");
    return list;
}

comrt::ComPtr<ISiteParams> sitesOf(ISC* sc)
{
    comrt::ComPtr<ISiteParams> list;
    if (!sc) throw notSet(QStringLiteral("single cell"));
    check(sc->get_SitesList(list.put()), "ISC.SitesList");
    return list;
}

comrt::ComPtr<ISiteParams> sitesOf(ITray* tray)
{
    comrt::ComPtr<ISiteParams> list;
    if (!tray) throw notSet(QStringLiteral("tray"));
    check(tray->get_SitesList(list.put()), "ITray.SitesList");
    return list;
}

// Without equipment the answer is false, but a failed call on existing equipment throws.
// sinteringEnabled follows the same rule.
bool dispensingMachine()
{
    VARIANT_BOOL on = VARIANT_FALSE;
    if (g_Equipment) check(g_Equipment->get_DispensingMachine(&on), "IEquipment.DispensingMachine");
    return on != VARIANT_FALSE;
}

bool sinteringEnabled()
{
    VARIANT_BOOL on = VARIANT_FALSE;
    if (g_Equipment) check(g_Equipment->get_SilverSinteringEnabled(&on), "IEquipment.SilverSinteringEnabled");
    return on != VARIANT_FALSE;
}

// Equipment, configurator and axis are tested in turn, so the message names the link that was
// missing and the result is not null.
comrt::ComPtr<IAxis> axis(enLLDObj id)
{
    if (!g_Equipment) throw notSet(QStringLiteral("equipment"));
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment.LLDConfig");
    if (!config) throw notSet(QStringLiteral("configurator"));
    comrt::ComPtr<IAxis> a;
    check(config->getAxis(id, a.put()), "ILLDConfigurator.getAxis");
    if (!a) throw notSet(QStringLiteral("axis"));
    return a;
}

double currentTheta()
{
    comrt::ComPtr<IAxis> theta;
    check(head()->get_CurrentTAxis(theta.put()), "IBHead.CurrentTAxis");
    if (!theta) throw notSet(QStringLiteral("theta axis"));
    double t = 0;
    check(theta->get_curPos(&t), "IAxis.curPos");
    return t;
}

void waitHead()
{
    check(head()->Wt(kMoveWait), "IBHead.Wt");
}

void moveFocus(double focus)
{
    const comrt::ComPtr<IAxis> a = axis(LLD_O_AXIS_HEAD_FOCUS);
    VARIANT_BOOL moved = VARIANT_FALSE;
    // The moved flag is only there to receive the output; a failed call throws, and the wait
    // follows whatever the flag says.
    check(a->absMove(focus, &moved), "IAxis.absMove");
    check(a->Wt(kMoveWait), "IAxis.Wt");
}

std::function<void(const HeadMove&)>& headMoveWatch()
{
    // One watch is shared by the whole program. The function returns a reference, so a caller
    // installs a listener by assigning to it and removes it by assigning an empty function.
    static std::function<void(const HeadMove&)> watch;
    return watch;
}

void moveHead(const HeadMove& move)
{
    // The head is fetched first, so a missing head throws before the watch hears of a move. The
    // watch is told before the move is asked for, so it also hears moves that then fail.
    IBHead* h = head();
    if (headMoveWatch()) headMoveWatch()(move);
    check(h->MoveToPoint(move.x, move.y, move.t, move.type, move.hint), "IBHead.MoveToPoint");
}

void moveHeadAndFocus(double x, double y, double focus, enMoveType type, enJointMoveHint hint)
{
    // Theta is read before the move and passed back as its target, which keeps the head's angle.
    // The focus axis starts only after the wait for the head has succeeded; an error in any step
    // throws and skips the rest.
    moveHead({x, y, currentTheta(), type, hint});
    waitHead();
    moveFocus(focus);
}

}  // namespace telvaro::aids
