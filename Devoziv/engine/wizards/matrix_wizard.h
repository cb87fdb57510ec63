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
#include "engine/wizards/three_point_teach.h"

#include <cstdint>
#include <string>

class MC;

class CTeachMatrix : public ITeachMachine, public CThreePointTeach {
public:
    static constexpr int32_t ST_ERROR = ST_RESULT + 1;
    static constexpr int32_t ST_END = ST_ERROR + 1;
    static constexpr int32_t kStates = ST_END + 1;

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
    void fillPointsTable(const char* title);
    void fillOnePointTable();

    bool circle() const;
    void setMessage(const std::string& text);

    int startPage() override;
    void readPoint(Point& p) override;
    void moveOver(const Point& p, const char* moving) override;
    std::string placeText(int index) const override;
    std::string overText(int index) const override;
    int resultPage() override;
    int closeResult() override;
    int cancelTeaching() override;
    void showFailure();
    int closeFailed();

    MC* m_mc = nullptr;  // held
    std::string m_cellName;
    std::string m_prefix;
    double m_deltaZ = 0.0;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    double m_yIndex = 0.0;
    double m_xIndex = 0.0;
    int32_t m_type = 0;
};
