#pragma once
// A straight-line move of the head X axis and a second axis together to a target at a
// path velocity, on the object's own worker. simJointMotion gives each axis that travels
// its share of the velocity and waits for it (a move of zero length is done at once);
// hwJointMotion hands one segmented motion to the controller and does not wait for its end.

#include "engine/db/sys_obj.h"
#include "motion/acsc.h"

#include <array>
#include <cstdint>

class linAx;

class JointMotion : public sysObj {
public:
    enum : int32_t { RUN = 0, QUIT = 1 };
    JointMotion();
    ~JointMotion() override;

    // Refused with 1002 "JointMotion is busy" while a move runs.
    int move(double x, double y, double velocity, engine::ErrorOut error = nullptr);
    // Milliseconds of the straight move at the velocity, truncated.
    static int32_t moveTimeMs(double x1, double y1, double x2, double y2, double velocity);

protected:
    // The move to the stored target; 1 on success.
    virtual int run() = 0;
    // Call first in every derived destructor.
    void stop();
    void target(double& x, double& y, double& velocity);
    // True once the destructor has asked the worker to stop.
    bool quitting() { return commandCode() == QUIT; }

private:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "JointMotion"; }
    CommandOutcome runCommand(int32_t code) override;

    double m_x = 0.0;    // under the object lock
    double m_y = 0.0;    // under the object lock
    double m_vel = 0.0;  // under the object lock
};

// The axes must outlive the object.
class simJointMotion : public JointMotion {
public:
    simJointMotion(linAx* first, linAx* second);
    ~simJointMotion() override;

protected:
    int run() override;

private:
    linAx* m_first;
    linAx* m_second;
};

class hwJointMotion : public JointMotion {
public:
    // Reads the first axis's "Board Number", both axes' "Axis Number" and the first
    // axis's scale factor.
    hwJointMotion(linAx* first, linAx* second);
    ~hwJointMotion() override;

protected:
    int run() override;

private:
    linAx* m_first;
    linAx* m_second;
    int32_t m_board = 0;
    ACSC_HANDLE m_handle = nullptr;
    std::array<int32_t, 3> m_axes{0, 0, -1};
    double m_sf = 1.0;
};
