#pragma once
// The bond head's functions tried by hand, without widgets: each Execute looks up the
// objects it names in the bonder, converts the typed coordinates and hands one call to the
// head, which runs it on its own worker and reports through the server's log. The align
// test goes to the application controller.
//
//   HeadFuncTest test(serverHead(head));
//   const QString missing = test.pick({"0.0", "0.0", "0.0", "0.0"}, "die1", "tray1");
//   if (!missing.isEmpty()) MsgBox(missing, 48);   // "Can't find the tray tray1"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <array>
#include <memory>

namespace telvaro {

// Coordinate texts as typed: X, Y, Z and T (T unused where a function has none).
using CoordinateTexts = std::array<QString, 4>;

// The three calls the test makes of the bond head. Each returns once the head has taken
// the function; a failed call raises RuntimeError.
class BondHeadCalls {
public:
    virtual ~BondHeadCalls() = default;
    virtual void pick(double x, double y, double z, double t, IDie* die, ITray* tray) = 0;
    virtual void bond(double x, double y, double z, double t, IDie* die, IMC* mc) = 0;
    virtual void detectSurface(double x, double y, double z, IMC* mc, bool useTool) = 0;
};
// The server's head behind the three calls; without a head each call raises error 91.
std::unique_ptr<BondHeadCalls> serverHead(comrt::ComPtr<IBHead> head);

class HeadFuncTest {
public:
    // The head the calls go to (the bonder's, taken when the form loads).
    explicit HeadFuncTest(std::unique_ptr<BondHeadCalls> head) : m_head(std::move(head)) {}

    // Each answers the text of the first object not found ("Can't find the die " and the
    // name as typed), and calls nothing then; empty when the head was called. A coordinate
    // that is no number or a failed call raises RuntimeError.
    QString pick(const CoordinateTexts& at, const QString& die, const QString& tray);
    QString bond(const CoordinateTexts& at, const QString& die, const QString& mc);
    QString detectSurface(const CoordinateTexts& at, const QString& mc, bool useTool);
    // No server operation serves a dispense at a point with a die and a multi cell: after
    // the lookups and conversions it raises RuntimeError 438 saying so.
    QString dispense(const CoordinateTexts& at, const QString& die, const QString& mc, bool withDie);

    // The align test of a site (DIE_TYPE, SCELL_TYPE or MCELL_TYPE) with a vision function.
    static void testAlign(const QString& site, ObjectType kind, const QString& visionFunction);
    // The kind of the site-type option that is on (0 die, 1 single cell, 2 multi cell);
    // MCELL_TYPE also when none is on (-1).
    static ObjectType siteKind(int selectedOption);

private:
    std::unique_ptr<BondHeadCalls> m_head;
};

}  // namespace telvaro
