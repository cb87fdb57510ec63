/*
 * Turns texts typed by hand into single calls on the bond head. Pick, bond and surface detection
 * resolve their named recipe objects through the global bonder, then convert the coordinates, and
 * only then call the head, so a missing object or a bad number stops them before anything moves
 * on. A missing object comes back as text to show, while a failed call or an absent server object
 * is raised as an error. The align test goes straight to the application controller and needs no
 * head.
 */
#include "service/head_func_test.h"

#include "config/device_listener_steps.h"
#include "config/param_grid_binding.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

// A recipe object of the bonder by name; null when there is none.
template <class I>
comrt::ComPtr<I> byName(HRESULT (IBonder::*get)(BSTR, I**), const QString& name, const char* call)
{
    // The global is read at each lookup, so a bonder that is gone by then raises an error here
    // instead of being called through null.
    if (!g_Bonder) throw objectNotSet("g_Bonder");
    comrt::ComPtr<I> object;
    // The member pointer lets one helper serve dies, trays and multi cells. The temporary Bstr
    // lives until the whole expression ends, so the name stays valid during the call.
    check((g_Bonder.get()->*get)(comrt::Bstr(name.toStdString()).get(), object.put()), call);
    return object;
}

double coordinate(const QString& text)
{
    return devicelisteners::realOf(text.toStdString());
}

// Adapts the COM head to BondHeadCalls. A null head is accepted at construction and raises an
// error only when a call is made.
class ServerHead final : public BondHeadCalls {
public:
    explicit ServerHead(comrt::ComPtr<IBHead> head) : m_head(std::move(head)) {}
    void pick(double x, double y, double z, double t, IDie* die, ITray* tray) override
    {
        check(head().pick(x, y, z, t, die, tray), "IBHead.pick");
    }
    void bond(double x, double y, double z, double t, IDie* die, IMC* mc) override
    {
        check(head().bond(x, y, z, t, die, mc), "IBHead.bond");
    }
    void detectSurface(double x, double y, double z, IMC* mc, bool useTool) override
    {
        // VARIANT_TRUE is -1 and not 1, so the bool is mapped explicitly.
        check(head().detectSurface(x, y, z, mc, useTool ? VARIANT_TRUE : VARIANT_FALSE), "IBHead.detectSurface");
    }

private:
    IBHead& head()
    {
        if (!m_head) throw objectNotSet("frmHeadFuncTest.m_Head");
        return *m_head;
    }
    comrt::ComPtr<IBHead> m_head;
};

}  // namespace

std::unique_ptr<BondHeadCalls> serverHead(comrt::ComPtr<IBHead> head)
{
    return std::make_unique<ServerHead>(std::move(head));
}

QString HeadFuncTest::pick(const CoordinateTexts& at, const QString& dieName, const QString& trayName)
{
    const auto die = byName(&IBonder::getDieByName, dieName, "IBonder.getDieByName");
    if (!die) return QStringLiteral("Can't find the die ") + dieName;
    const auto tray = byName(&IBonder::getTrayByName, trayName, "IBonder.getTrayByName");
    if (!tray) return QStringLiteral("Can't find the tray ") + trayName;
    // Converted after both lookups: with X typed as "abc" and an unknown tray, the answer is the
    // tray text, not a conversion error.
    const double x = coordinate(at[0]), y = coordinate(at[1]), z = coordinate(at[2]), t = coordinate(at[3]);
    m_head->pick(x, y, z, t, die.get(), tray.get());
    return {};
}

QString HeadFuncTest::bond(const CoordinateTexts& at, const QString& dieName, const QString& mcName)
{
    const auto die = byName(&IBonder::getDieByName, dieName, "IBonder.getDieByName");
    if (!die) return QStringLiteral("Can't find the die ") + dieName;
    const auto mc = byName(&IBonder::getMultiCellByName, mcName, "IBonder.getMultiCellByName");
    if (!mc) return QStringLiteral("Can't find the MC ") + mcName;
    const double x = coordinate(at[0]), y = coordinate(at[1]), z = coordinate(at[2]), t = coordinate(at[3]);
    m_head->bond(x, y, z, t, die.get(), mc.get());
    return {};
}

QString HeadFuncTest::detectSurface(const CoordinateTexts& at, const QString& mcName, bool useTool)
{
    const auto mc = byName(&IBonder::getMultiCellByName, mcName, "IBonder.getMultiCellByName");
    if (!mc) return QStringLiteral("Can't find the MC ") + mcName;
    // The fourth text is not read, as a surface detection has no T.
    const double x = coordinate(at[0]), y = coordinate(at[1]), z = coordinate(at[2]);
    m_head->detectSurface(x, y, z, mc.get(), useTool);
    return {};
}

QString HeadFuncTest::dispense(const CoordinateTexts& at, const QString& dieName, const QString& mcName, bool)
{
    const auto die = byName(&IBonder::getDieByName, dieName, "IBonder.getDieByName");
    if (!die) return QStringLiteral("Can't find the die ") + dieName;
    const auto mc = byName(&IBonder::getMultiCellByName, mcName, "IBonder.getMultiCellByName");
    if (!mc) return QStringLiteral("Can't find the MC ") + mcName;
    // The results are dropped; the loop runs only so that a text that is no number raises its own
    // error first.
    for (int k = 0; k < 3; ++k)
        coordinate(at[size_t(k)]);
    throw RuntimeError(438, QStringLiteral("The bond head offers no dispense at a point with a die and a multi cell"),
                       QStringLiteral("frmHeadFuncTest.ExecuteDispense"));
}

void HeadFuncTest::testAlign(const QString& site, ObjectType kind, const QString& visionFunction)
{
    if (!g_AppController) throw objectNotSet("g_AppController");
    check(g_AppController->TestAlign(comrt::Bstr(site.toStdString()).get(), kind,
                                     comrt::Bstr(visionFunction.toStdString()).get()),
          "IAppController.TestAlign");
}

ObjectType HeadFuncTest::siteKind(int selectedOption)
{
    // Option 2 has no case of its own: it shares the default with -1.
    switch (selectedOption) {
    case 0: return DIE_TYPE;
    case 1: return SCELL_TYPE;
    default: return MCELL_TYPE;
    }
}

}  // namespace telvaro
