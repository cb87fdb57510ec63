// The matrix teaching wizard.

#include "engine/wizards/matrix_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/cell.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/operator/assistant.h"

#include <utility>

namespace {

// Leads the operator through a matrix lesson as a table of states and events, then hands the
// taught corners to the multi cell. The constructors store the parameters, fill either the
// three-point table or the one-point table and fire the first event, so the opening page is up
// before the wizard runs. The steps shared with the three-point base call back here for page
// texts, point reading and head moves. The add happens in the result step; its outcome picks the
// success page or the error page, and the closing steps queue the finished or cancelled event.
constexpr const char* kAdjust =
    "\r\nAdjust the coordinates of this point if necessary and press \"Verify\" to proceed to the next point, or "
    "press \"Finish\" to complete.";

using engine::positionOf;

}  // namespace

// Shared part of the public constructors. It neither fills a table nor fires an event, because the
// calling constructor still has its rows, columns or pitches to store before the first page runs.
CTeachMatrix::CTeachMatrix(Assistant* assistant, AppController* controller, int32_t matrixType, MC* multiCell,
                           const std::string& cellName, const std::string& prefix, double deltaZ)
    : ITeachMachine(assistant, controller, kStates, kTeachEvents, engine::LOCATION_WORK_HOLDER),
      CThreePointTeach(this),
      m_cellName(cellName),
      m_prefix(prefix),
      m_deltaZ(deltaZ),
      m_type(matrixType)
{
    // The reference taken here is given back in the destructor. A null multi cell is accepted, but
    // then the result step adds nothing and ends on the error page.
    if ((m_mc = multiCell))
        m_mc->Remember();
}

// The constructor picks the table, while matrixType picks the page texts and the add call. Nothing
// here ties the two together, so the caller must pass a type that fits the overload.
CTeachMatrix::CTeachMatrix(Assistant* assistant, AppController* controller, int32_t matrixType, MC* multiCell,
                           const std::string& cellName, const std::string& prefix, double deltaZ, int32_t rows,
                           int32_t columns)
    : CTeachMatrix(assistant, controller, matrixType, multiCell, cellName, prefix, deltaZ)
{
    m_rows = rows;
    m_columns = columns;
    fillPointsTable("Teaching Matrix");
}

CTeachMatrix::CTeachMatrix(Assistant* assistant, AppController* controller, int32_t matrixType, MC* multiCell,
                           const std::string& cellName, const std::string& prefix, double deltaZ, int32_t rows,
                           int32_t columns, double yIndex, double xIndex)
    : CTeachMatrix(assistant, controller, matrixType, multiCell, cellName, prefix, deltaZ)
{
    m_rows = rows;
    m_columns = columns;
    m_yIndex = yIndex;
    m_xIndex = xIndex;
    fillOnePointTable();
}

// Differs from the rectangle overload just in the types of the last two arguments: two int32_t
// values select rows and columns, two doubles select the pitches, and one of each is ambiguous.
// Rows and columns stay 0 here.
CTeachMatrix::CTeachMatrix(Assistant* assistant, AppController* controller, int32_t matrixType, MC* multiCell,
                           const std::string& cellName, const std::string& prefix, double deltaZ, double yIndex,
                           double xIndex)
    : CTeachMatrix(assistant, controller, matrixType, multiCell, cellName, prefix, deltaZ)
{
    m_yIndex = yIndex;
    m_xIndex = xIndex;
    fillPointsTable("Teaching Matrix");
}

CTeachMatrix::~CTeachMatrix()
{
    if (m_mc)
        std::exchange(m_mc, nullptr)->Forget();
}

void CTeachMatrix::fillPointsTable(const char* title)
{
    if (Assistant* a = assistant())
        a->setHeader(title);
    fillThreePointTable(ST_END);
    // The error state is this class's own addition, so the shared table gets its row here; without
    // it the Ok button of the error page would lead nowhere.
    setCell(ST_ERROR, EV_FINISH, this, ST_END, &CTeachMatrix::closeFailed, nullptr);
    fire(EV_NEXT);
}

void CTeachMatrix::fillOnePointTable()
{
    if (Assistant* a = assistant())
        a->setHeader("Manual Teach Matrix");
    // The path is start, first point, result, end. The first point is left by Finish rather than
    // Next, which matches startPage showing Finish under the caption "OK" for the manual type.
    setCell(ST_START, EV_NEXT, this, ST_FIRST_POINT, &CTeachMatrix::startPage, nullptr);
    setCell(ST_FIRST_POINT, EV_CANCEL, this, ST_END, &CTeachMatrix::cancelTeaching, nullptr);
    // The step belongs to the second base: called through it, not through a pointer to a
    // member of that base converted to one of this class (GCC's vptr check takes the base
    // subobject it lands on for a whole wizard).
    setCell(ST_FIRST_POINT, EV_FINISH, static_cast<const void*>(this), ST_RESULT,
            [this] { return finishAtFirstPoint(); }, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_END, &CTeachMatrix::closeResult, nullptr);
    setCell(ST_ERROR, EV_FINISH, this, ST_END, &CTeachMatrix::closeFailed, nullptr);
    fire(EV_NEXT);
}

bool CTeachMatrix::circle() const { return m_type == MATRIX_CIRCLE; }

void CTeachMatrix::readPoint(Point& p)
{
    // X is the head axis position as it stands, while Y combines the location's Y axis with the
    // head's Y axis, so both must be read at the same standstill.
    p.x = positionOf(headX());
    p.y = engine::calcRelativeCoord(positionOf(locationY()), positionOf(headY()));
}

void CTeachMatrix::moveOver(const Point& p, const char* moving)
{
    Assistant* a = assistant();
    if (a) {
        // The buttons are off while the head travels, so that no press can start another step in
        // the middle of the move; they come back once moveTo returns.
        a->enableButtons(0);
        a->show();
        a->setMessage(moving);
    }
    moveTo(p.x, p.y, MVT_BOND_SITE, JMH_Y_HEAD_CENTER, 0, 0);
    if (a) {
        a->enableButtons(1);
        a->show();
    }
}

void CTeachMatrix::setMessage(const std::string& text)
{
    if (Assistant* a = assistant())
        a->setMessage(text);
}

std::string CTeachMatrix::placeText(int index) const
{
    // Index 1 is the second point and any other value gets the third point's text. The prompt for
    // the first point comes from startPage.
    if (index == 1)
        return circle() ? "Place the head above the lower right corner of the first full diagonal single cell and "
                          "press \"Next\"."
                        : "Place the head above the lower right corner of the single cell in row 1, column 1 and "
                          "press \"Next\".";
    return circle() ? "Place the head above the upper left corner  of the last full diagonal single cell and "
                      "press \"Next\"."
                    : "Place the head above the upper left corner of the single cell in the last row, last "
                      "column and press \"Next\".";
}

std::string CTeachMatrix::overText(int index) const
{
    const char* where = nullptr;
    switch (index) {
    case 0:
        where = circle() ? "The head is above the upper left corner  of the first full diagonal single cell."
                         : "The head is above the upper left corner of the single cell in row 1, column 1.";
        break;
    case 1:
        where = circle() ? "The head is above the lower right corner  of the first full diagonal single cell."
                         : "The head is above the lower right corner of the single cell in row 1, column 1.";
        break;
    default:
        where = circle() ? "The head is above the upper left corner  of the last full diagonal single cell."
                         : "The head is above the upper left corner of the single cell in the last row, last "
                           "column.";
        break;
    }
    return std::string(where) + kAdjust;
}

int CTeachMatrix::startPage()
{
    Assistant* a = assistant();
    // The buttons must agree with the table in use: these types go on with Next, the manual type
    // below with Finish.
    if (m_type == MATRIX_RECTANGLE_AUTO || m_type == MATRIX_CIRCLE) {
        setMessage(m_type == MATRIX_CIRCLE
                       ? "Place the head above the upper left corner  of the first full diagonal single cell and press "
                         "\"Next\"."
                       : "Place the head above the upper left corner of the single cell in row 1, column 1 and press "
                         "\"Next\".");
        if (a) {
            a->showButton(AB_CANCEL, 1);
            a->showButton(AB_BACK, 0);
            a->showButton(AB_NEXT, 1);
            a->showButton(AB_FINISH, 0);
        }
        return 1;
    }
    setMessage("Place the head above the upper left corner of the single cell in row 1, column 1 and press \"OK\".");
    if (a) {
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_FINISH, 1);
        a->setButtonText(AB_FINISH, "OK");
    }
    return 1;
}

int CTeachMatrix::resultPage()
{
    AppController* c = controller();
    if (c)
        c->queueEvent(engine::ACE_HOURGLASS_CURSOR_ON);
    // Stays 0 without a multi cell, which leads to the same error page as a refused add.
    int added = 0;
    if (m_mc) {
        const PtString cell(m_cellName), prefix(m_prefix);
        const MC::Point p1{m_p[0].x, m_p[0].y}, p2{m_p[1].x, m_p[1].y}, p3{m_p[2].x, m_p[2].y};
        switch (m_type) {
        case MATRIX_CIRCLE:
            // Mind the order of the pitches: the circle call takes Y before X, the manual call
            // below X before Y. All are doubles, so a swap would compile silently.
            added = m_mc->addCircleMatrix(cell, prefix, m_deltaZ, m_yIndex, m_xIndex, p1, p2, p3);
            break;
        case MATRIX_RECTANGLE_AUTO:
            added = m_mc->addAutoMatrix(cell, prefix, m_deltaZ, m_rows, m_columns, p1, p2, p3);
            break;
        default:
            added = m_mc->addManualMatrix(cell, prefix, m_deltaZ, m_rows, m_columns, p1, m_xIndex, m_yIndex);
            break;
        }
    }
    // Queued before the result is examined, so the hourglass goes away on success and on failure
    // alike.
    if (c)
        c->queueEvent(engine::ACE_HOURGLASS_CURSOR_OFF);
    if (!added) {
        showFailure();
        return 1;
    }
    setMessage("Single cell matrix was succesfully added.");
    if (Assistant* a = assistant()) {
        // The matrix is already in the multi cell at this point, so Cancel is no longer offered.
        a->showButton(AB_NEXT, 0);
        a->showButton(AB_CANCEL, 0);
        a->setButtonText(AB_FINISH, "OK");
    }
    return 1;
}

void CTeachMatrix::showFailure()
{
    if (Assistant* a = assistant()) {
        a->showButton(AB_CANCEL, 0);
        a->showButton(AB_NEXT, 0);
        a->setButtonText(AB_FINISH, "Ok");
        a->showButton(AB_FINISH, 1);
        a->showError("An error occured during adding sigle cell matrix\n");
    }
    // The table leads from Finish to the result state, whose Ok would report success. The jump to
    // the error state makes Ok run closeFailed instead.
    jumpTo(ST_ERROR);
}

int CTeachMatrix::closeResult()
{
    if (controller())
        controller()->queueEvent(engine::ACE_ADD_MATRIX_FINISHED);
    return 0;
}

int CTeachMatrix::closeFailed()
{
    markStopped();
    if (controller())
        controller()->queueEvent(engine::ACE_ADD_MATRIX_CANCELLED);
    return 0;
}

int CTeachMatrix::cancelTeaching()
{
    // Needs no undo, since the multi cell is not changed before resultPage.
    markCancelled();
    if (controller())
        controller()->queueEvent(engine::ACE_ADD_MATRIX_CANCELLED);
    return 0;
}
