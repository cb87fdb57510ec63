/*
 * Decides which test menu items are enabled by combining the die's cycle values, the heights
 * measured so far and whether the head holds a die. Measurements and die actions are recorded when
 * they start, because the later cancel and finish calls name neither the measurement nor the
 * action. The opening calls also set the captions, and those decide whether a type 3 measurement
 * counts for dispensing or stamping. A menu must therefore be opened before its height is
 * measured.
 */
#include "programming/test_actions.h"

namespace telvaro {

namespace {

// Indexed by the TestItem value, so the order must match the enum; a missing entry would leave a
// null pointer at the end.
constexpr std::array<const char*, kTestItemCount> kNames = {
    "mnuPickupHeight", "mnuBondHeight", "mnuSinterHeight", "mnuPick",      "mnuAlign",   "mnuFlip",
    "mnuFlux",         "mnuULC",        "mnuReturn",       "mnuReject",    "mnuBond",    "mnuAlignBond",
    "mnuInspect",      "mnuSinter",     "mnuMeasure",      "mnuDescriber"};

bool is(const std::optional<std::string>& value, const char* text)
{
    return value && *value == text;
}

}  // namespace

const char* testItemName(TestItem item)
{
    return kNames[size_t(item)];
}

void TestActions::designStates()
{
    m_enabled.fill(false);
    set(TestItem::PickupHeight, true);
    set(TestItem::BondHeight, true);
    set(TestItem::SinterHeight, true);
    set(TestItem::Measure, true);
    m_measureCaption = kMeasureStampCaption;
    m_describerCaption = kStampDescribedCaption;
}

void TestActions::reset()
{
    designStates();
    // m_sinter is kept, so although the Sinter item is now disabled, the next successful pick
    // enables it again.
    m_pickup = m_bond = m_dispense = m_stamp = false;
}

void TestActions::openGeneral(const DieCycleValues& die)
{
    // While Pick is disabled the three kinds keep their states. A missing fluxer value disables
    // Flux, whereas any text other than "Disable" enables it.
    if (enabled(TestItem::Pick)) {
        set(TestItem::AlignPick, is(die.prePickupAlign, "DLC"));
        set(TestItem::Flip, is(die.flipper, "Enable"));
        set(TestItem::Flux, die.fluxer && *die.fluxer != "Disable");
    }
    set(TestItem::Ulc, is(die.ulc, "Enable"));
    set(TestItem::SinterHeight, is(die.silverSintering, "Enable"));
}

void TestActions::openDispensing(const DieCycleValues& die)
{
    m_describerCaption = kDispenseDescribedCaption;
    m_measureCaption = kMeasureDispenseCaption;
    set(TestItem::Describer, is(die.dispensing, "Enable") && m_dispense);
}

void TestActions::openStamping(const DieCycleValues& die)
{
    m_describerCaption = kStampDescribedCaption;
    m_measureCaption = kMeasureStampCaption;
    set(TestItem::Describer, is(die.stamping, "Enable") && m_stamp);
}

void TestActions::measureStarted(int32_t type, bool held)
{
    // Stored for every type, since measureCancelled() has only this to tell which height to
    // forget.
    m_measureType = type;
    switch (type) {
    case kMeasurePickup:
        m_pickup = true;
        set(TestItem::Pick, true);
        break;
    case kMeasureBond:
        m_bond = true;
        // With an empty head only the height is noted, and dieActionFinished() enables Bond once a
        // pick succeeds.
        if (held) set(TestItem::Bond, true);
        break;
    case kMeasureSinter:
        m_sinter = true;
        if (held) set(TestItem::Sinter, true);
        break;
    case kMeasureDispense:
        if (m_measureCaption == kMeasureDispenseCaption) m_dispense = true;
        if (m_measureCaption == kMeasureStampCaption) m_stamp = true;
        break;
    default: break;
    }
}

void TestActions::measureCancelled()
{
    switch (m_measureType) {
    case kMeasurePickup:
        m_pickup = false;
        // The pick kinds are set afresh from the die when the menu opens, once "Pickup" is.
        for (TestItem item : {TestItem::Pick, TestItem::AlignPick, TestItem::Flip, TestItem::Flux})
            set(item, false);
        break;
    case kMeasureBond:
        m_bond = false;
        set(TestItem::Bond, false);
        break;
    case kMeasureSinter:
        m_sinter = false;
        set(TestItem::Sinter, false);
        break;
    case kMeasureDispense:
        if (m_measureCaption == kMeasureDispenseCaption)
            m_dispense = false;
        else if (m_measureCaption == kMeasureStampCaption)
            m_stamp = false;
        set(TestItem::Describer, false);
        break;
    default: break;
    }
}

void TestActions::pickStarted(bool held)
{
    updateReturnReject(held);
    m_dieAction = kActionPick;
}

void TestActions::updateReturnReject(bool held)
{
    set(TestItem::Return, held);
    set(TestItem::Reject, held);
}

// Pick returns only if the pickup height is still known; the bond and sinter heights stay known
// for the next die.
void TestActions::dieGone()
{
    for (TestItem item : {TestItem::Return, TestItem::Reject, TestItem::Bond, TestItem::Sinter})
        set(item, false);
    set(TestItem::Pick, m_pickup);
}

void TestActions::dieActionFinished(bool held)
{
    switch (m_dieAction) {
    case kActionPick:
        // A pick that ends with an empty head changes nothing, so Pick stays available for another
        // try.
        if (!held) return;
        set(TestItem::Return, true);
        set(TestItem::Reject, true);
        if (m_bond) set(TestItem::Bond, true);
        if (m_sinter) set(TestItem::Sinter, true);
        set(TestItem::Pick, false);
        break;
    case kActionBond:
        // The die is still on the head, so Bond, Return and Reject keep their states.
        if (held) return;
        dieGone();
        break;
    case kActionReturn:
    case kActionReject: dieGone(); break;
    default: break;
    }
}

}  // namespace telvaro
