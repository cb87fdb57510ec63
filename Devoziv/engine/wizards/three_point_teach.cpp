// The steps of the three-point teaching wizards.

#include "engine/wizards/three_point_teach.h"

#include "com/devoziv_lib.h"
#include "engine/devices/operator/assistant.h"

// Fills the machine's transition table: each cell names the state, the button event, the state
// that follows and the step run on the way. Teaching runs through the points to ST_VERIFY; from
// there Next circles through the points for correction and Finish leads to ST_RESULT. endState is
// the caller's state for both a cancel and a closed result.
void CThreePointTeach::fillThreePointTable(int32_t endState)
{
    using T = CThreePointTeach;
    ITeachMachine& machine = *m_machine;
    machine.setCell(ST_START, ITeachMachine::EV_NEXT, this, ST_FIRST_POINT, &T::startPage, nullptr);
    machine.setCell(ST_FIRST_POINT, ITeachMachine::EV_NEXT, this, ST_SECOND_POINT, &T::takeFirstPoint, nullptr);
    machine.setCell(ST_SECOND_POINT, ITeachMachine::EV_NEXT, this, ST_THIRD_POINT, &T::takeSecondPoint, nullptr);
    machine.setCell(ST_THIRD_POINT, ITeachMachine::EV_NEXT, this, ST_VERIFY, &T::takeThirdPoint, nullptr);
    machine.setCell(ST_VERIFY, ITeachMachine::EV_NEXT, this, ST_VERIFY_FIRST, &T::moveToFirstPoint, nullptr);
    // No point is read here, because the step into ST_VERIFY has just stored the last one; the
    // Finish cells of the later verify states read theirs first.
    machine.setCell(ST_VERIFY, ITeachMachine::EV_FINISH, this, ST_RESULT, &T::resultPage, nullptr);
    machine.setCell(ST_VERIFY_FIRST, ITeachMachine::EV_NEXT, this, ST_VERIFY_SECOND, &T::retakeFirstPoint, nullptr);
    machine.setCell(ST_VERIFY_FIRST, ITeachMachine::EV_FINISH, this, ST_RESULT, &T::finishAtFirstPoint, nullptr);
    machine.setCell(ST_VERIFY_SECOND, ITeachMachine::EV_NEXT, this, ST_VERIFY_THIRD, &T::retakeSecondPoint, nullptr);
    machine.setCell(ST_VERIFY_SECOND, ITeachMachine::EV_FINISH, this, ST_RESULT, &T::finishAtSecondPoint, nullptr);
    machine.setCell(ST_VERIFY_THIRD, ITeachMachine::EV_NEXT, this, ST_VERIFY_FIRST, &T::retakeThirdPoint, nullptr);
    machine.setCell(ST_VERIFY_THIRD, ITeachMachine::EV_FINISH, this, ST_RESULT, &T::finishAtThirdPoint, nullptr);
    // Relies on the states from ST_FIRST_POINT to ST_VERIFY_THIRD being numbered without gaps.
    for (int32_t state = ST_FIRST_POINT; state <= ST_VERIFY_THIRD; ++state)
        machine.setCell(state, ITeachMachine::EV_CANCEL, this, endState, &T::cancelTeaching, nullptr);
    machine.setCell(ST_RESULT, ITeachMachine::EV_FINISH, this, endState, &T::closeResult, nullptr);
}

int CThreePointTeach::takeFirstPoint()
{
    readPoint(m_p[0]);
    setPageMessage(placeText(1));
    return 1;
}

int CThreePointTeach::takeSecondPoint()
{
    // Stored before thirdPointNeeded() is asked.
    readPoint(m_p[1]);
    if (!thirdPointNeeded()) {
        showVerifyPage(m_machine->assistant());
        // The table leads from here to ST_THIRD_POINT; with two points the jump goes to ST_VERIFY
        // instead, and m_p[2] is not read.
        m_machine->jumpTo(ST_VERIFY);
        return 1;
    }
    setPageMessage(placeText(2));
    return 1;
}

int CThreePointTeach::takeThirdPoint()
{
    readPoint(m_p[2]);
    showVerifyPage(m_machine->assistant());
    return 1;
}

int CThreePointTeach::moveToFirstPoint()
{
    goOver(0);
    return 1;
}

int CThreePointTeach::retakeFirstPoint()
{
    // The point is stored again before the move to the next one, since afterwards the position
    // would belong to another point.
    readPoint(m_p[0]);
    goOver(1);
    return 1;
}

int CThreePointTeach::retakeSecondPoint()
{
    readPoint(m_p[1]);
    if (!thirdPointNeeded()) {
        goOver(0);
        // With two points the circle is 0, 1, 0: the jump replaces the table's ST_VERIFY_THIRD, so
        // that the state matches the point just moved to.
        m_machine->jumpTo(ST_VERIFY_FIRST);
        return 1;
    }
    goOver(2);
    return 1;
}

int CThreePointTeach::retakeThirdPoint()
{
    readPoint(m_p[2]);
    goOver(0);
    return 1;
}

int CThreePointTeach::finishAtFirstPoint()
{
    readPoint(m_p[0]);
    return resultPage();
}

int CThreePointTeach::finishAtSecondPoint()
{
    readPoint(m_p[1]);
    return resultPage();
}

int CThreePointTeach::finishAtThirdPoint()
{
    readPoint(m_p[2]);
    return resultPage();
}

// Finish is shown from here on, as ST_VERIFY is the first state with a cell for it.
void CThreePointTeach::showVerifyPage(Assistant* assistant)
{
    if (assistant) {
        assistant->setMessage(kVerifyText);
        assistant->setButtonText(AB_NEXT, "Verify");
        assistant->showButton(AB_FINISH, 1);
    }
}

// index counts from 0 to 2 and picks the point, its moving text and its page text alike.
void CThreePointTeach::goOver(int index)
{
    moveOver(m_p[index], kMoving[index]);
    setPageMessage(overText(index));
}

void CThreePointTeach::setPageMessage(const std::string& text)
{
    if (Assistant* a = m_machine->assistant())
        a->setMessage(text);
}
