#pragma once
// The wafer map wizard: builds the die map of a round wafer from dice the operator shows
// with the wafer table under the head's camera.
//
//   automatic  four dice at the ends of the first and the last line of full dice; their
//              middles must agree on the wafer's centre within 5 % of the diameter; the
//              rows, columns, centre and bind point follow and the wafer makes its map
//   manual     line by line, the first and the last die of each line; one good die per X
//              index between them; at the end the centre is the middle of the dice added
//              and the bind point the first die's upper left corner
//
// A die is shown by its corners ("Ext points ": the head is offset by half a pitch so the
// camera looks at the named corner) or by its centre ("Center").
//
//     CTeachWaferMap wizard("W1", 1, engine::assistant(), controller);  // first page prepared
//     int done = controller->runWizard(wizard);  // 1 finished, 0 cancelled
//
// Runs on the controller's thread; the wafer of that name must exist (the command checks).
// Points are wafer coordinates (table X + head X, table Y - head Y).

#include "engine/wizards/wafer_teach_wizards.h"

#include <cstdint>
#include <string>
#include <vector>

class CTeachWaferMap : public CWaferTeach {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_AUTO_METHOD = 1,
        ST_MANUAL_METHOD = 2,
        ST_AUTO_CORNER_1 = 3,
        ST_AUTO_CORNER_2 = 4,
        ST_AUTO_CORNER_3 = 5,
        ST_AUTO_LAST = 6,
        ST_AUTO_CENTER_1 = 7,
        ST_AUTO_CENTER_2 = 8,
        ST_AUTO_CENTER_3 = 9,
        ST_LINE_FIRST_UL = 11,
        ST_LINE_FIRST_LR = 12,
        ST_LINE_LAST_UL = 13,
        ST_LINE_LAST_LR = 14,
        ST_LINE_DONE_CORNER = 15,
        ST_LINE_FIRST_CENTER = 16,
        ST_LINE_LAST_CENTER = 17,
        ST_LINE_DONE_CENTER = 18,
        ST_ERROR = 19,
        ST_RESULT = 20,
    };
    static constexpr int32_t kStates = 21;

    // The texts of the two error pages.
    static const char* const kInaccurateCentreText;
    static const char* const kEmptyMapText;

    CTeachWaferMap(const std::string& waferName, int32_t automatic, Assistant* assistant, AppController* controller);

private:
    void headToEjector();
    void offsetHead(double dx, double dy);
    // Head to the ejector, the point read again there, the table to (x, y) of the result
    // (mirrorX: through the centre's X, else its Y), then the head offset.
    void mirrorMove(Point& point, bool mirrorX, double dx, double dy);
    // The table to the bind point (or the centre when the bind point is (0, 0)); with
    // corners the head offset by half a pitch up and left.
    void goToFirstDie(bool corners);
    void methodPage(const char* message);
    // The page after a line was created: Next for another line or Finish.
    void lineDonePage();
    void createLine();
    double xIndex();
    double yIndex();

    int start();
    int autoCornerStart();
    int autoCenterStart();
    int lineCornerStart();
    int lineCenterStart();
    int autoCorner1();
    int autoCorner2();
    int autoCorner3();
    int autoCenter1();
    int autoCenter2();
    int autoCenter3();
    int createMap();
    int lineFirstUpperLeft();
    int lineFirstLowerRight();
    int lineLastUpperLeft();
    int lineLastLowerRight();
    int lineFirstCenter();
    int lineLastCenter();
    int finishManual();

    int32_t m_automatic = 0;
    Point m_p[4];
    Point m_corner;
    int32_t m_lineMade = 0;
    // The dice of the lines taught so far: the wafer's map takes them only on Finish, so
    // that a cancel leaves the map as it was.
    std::vector<Point> m_lineDice;
};
