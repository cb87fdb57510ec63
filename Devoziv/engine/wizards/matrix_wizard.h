#pragma once
// The matrix teaching wizard: the operator shows three corner points of cells of the
// matrix (one point for the manual matrix) with the head over the work holder, and the
// wizard hands them with the matrix parameters to the multi cell, which appends the sites.
//
//     CTeachMatrix wizard(engine::assistant(), controller, MATRIX_RECTANGLE_AUTO, mc, "SC1",
//                         "A", 0.5, rows, columns);                   // first page prepared
//     int done = controller->runWizard(wizard);   // 1 AddMatrixFinished, 0 AddMatrixCancelled
//
// After the three points a verify loop (Verify moves the head over each point in turn; a
// Verify or Finish there takes the point again). Nothing is written before Finish; a
// failed add shows its error page, whose Ok ends with AddMatrixCancelled.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class MC;

class CTeachMatrix : public ITeachMachine {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_FIRST_POINT = 1,
        ST_SECOND_POINT = 2,
        ST_THIRD_POINT = 3,
        ST_VERIFY = 4,
        ST_VERIFY_FIRST = 5,
        ST_VERIFY_SECOND = 6,
        ST_VERIFY_THIRD = 7,
        ST_RESULT = 8,
        ST_ERROR = 9,
        ST_END = 10,
    };
    static constexpr int32_t kStates = 11;

    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    // The rectangle taught by three points (MATRIX_RECTANGLE_AUTO).
    CTeachMatrix(Assistant* assistant, AppController* controller, int32_t matrixType, MC* multiCell,
                 const std::string& cellName, const std::string& prefix, double deltaZ, int32_t rows,
                 int32_t columns);
    // The manual rectangle taught by its first point; the indices are the pitches.
    CTeachMatrix(Assistant* assistant, AppController* controller, int32_t matrixType, MC* multiCell,
                 const std::string& cellName, const std::string& prefix, double deltaZ, int32_t rows,
                 int32_t columns, double yIndex, double xIndex);
    // The circle taught by three points.
    CTeachMatrix(Assistant* assistant, AppController* controller, int32_t matrixType, MC* multiCell,
                 const std::string& cellName, const std::string& prefix, double deltaZ, double yIndex,
                 double xIndex);
    ~CTeachMatrix() override;

    double yIndex() const { return m_yIndex; }
    double xIndex() const { return m_xIndex; }

private:
    CTeachMatrix(Assistant* assistant, AppController* controller, int32_t matrixType, MC* multiCell,
                 const std::string& cellName, const std::string& prefix, double deltaZ);
    void fillThreePointTable(const char* title);
    void fillOnePointTable();

    bool circle() const;
    void takePoint(Point& p);
    void moveToPoint(const Point& p, const char* moving);
    void setMessage(const std::string& text);
    std::string atFirstText() const;

    int start();
    int takeFirstPoint();
    int takeSecondPoint();
    int takeThirdPoint();
    int gotoFirstPoint();
    int retakeFirstPoint();
    int retakeSecondPoint();
    int retakeThirdPoint();
    int takeFirstPointAndFinish();
    int takeSecondPointAndFinish();
    int takeThirdPointAndFinish();
    int Finish();
    void showFailure();
    int close();
    int closeFailed();
    int cancel();

    MC* m_mc = nullptr;  // held
    std::string m_cellName;
    std::string m_prefix;
    double m_deltaZ = 0.0;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    double m_yIndex = 0.0;
    double m_xIndex = 0.0;
    Point m_p[3];
    int32_t m_type = 0;
};
