#pragma once
// Server reads shared by the programming aids (the integrity check and the cycle list):
// sites of a site list, their fields, parameter texts and the recipe objects by name. A
// failed call throws the program's ComError (telvaro::check); a missing parameter or a
// text that is no number throws RuntimeError, as the runtime does.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace telvaro::aids {

// Site i (0-based) of a list; null when the list has no such site.
comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* list, int32_t index);
// The number of sites; 0 for a missing list.
int32_t siteCount(ISiteParams* list);

struct SiteFields {
    QString alias, name, devType;
    double x = 0, y = 0, z = 0;
    bool enabled = false;
};
SiteFields fieldsOf(ISiteParameter* site);
double focusOf(ISiteParameter* site);

// The value of a parameter of the list; RuntimeError 91 when the list is missing or does
// not hold the name.
QString paramText(IParams* list, const char* name);
// The same read as a number (the runtime's conversion of a text to a double, or to a whole
// number); RuntimeError 13 "Type mismatch" when the text is no number.
double paramDouble(IParams* list, const char* name);
// A length as stored (millimetres), whatever the display unit: what sites and carriers give.
double paramStored(IParams* list, const char* name);
int32_t paramLong(IParams* list, const char* name);
double toDouble(const QString& text);

// Recipe objects of the bonder by name; null when there is none.
comrt::ComPtr<IMC> multiCell(const QString& name);
comrt::ComPtr<ISC> singleCell(const QString& name);
comrt::ComPtr<IDie> die(const QString& name);
comrt::ComPtr<ITray> tray(const QString& name);
comrt::ComPtr<IDieCarrier> carrier(const QString& name);
comrt::ComPtr<IApplication> application(const QString& name);

// Site lists of the recipe objects.
comrt::ComPtr<ISiteParams> sitesOf(IMC* mc);
comrt::ComPtr<ISiteParams> sitesOf(ISC* sc);
comrt::ComPtr<ISiteParams> sitesOf(ITray* tray);

// Flags of the equipment (false without it).
bool dispensingMachine();
bool sinteringEnabled();

// An axis of the machine through the equipment's configurator; RuntimeError 91 when missing.
comrt::ComPtr<IAxis> axis(enLLDObj id);

// One move of the head as the aids ask it of IBHead.MoveToPoint.
struct HeadMove {
    double x = 0, y = 0, t = 0;
    enMoveType type = MVT_UNDEFINED;
    enJointMoveHint hint = JMH_Y_HEAD_CENTER;
};
// Hears every head move of the aids before it is asked (empty: nobody listens).
std::function<void(const HeadMove&)>& headMoveWatch();
// IBHead.MoveToPoint of the program's head, told to the watch first.
void moveHead(const HeadMove& move);

// Runs the head to (x, y) keeping theta, waits for it, then the focus axis to focus and
// waits for that (5000 ms each); the moves' own results are not looked at.
void moveHeadAndFocus(double x, double y, double focus, enMoveType type, enJointMoveHint hint);
// The current position of the head's current theta axis.
double currentTheta();
void waitHead();
void moveFocus(double focus);

QString text(const comrt::Bstr& value);
comrt::Bstr bstr(const QString& value);

}  // namespace telvaro::aids
