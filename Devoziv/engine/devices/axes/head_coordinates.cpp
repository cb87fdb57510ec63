// The Y splits between the camera and station axes.

#include "engine/devices/axes/head_coordinates.h"

#include "com/devoziv_lib.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"

namespace {

// A missing axis counts as having a travel of 0, which narrows the range checks below.
double travelOf(linAx* axis) { return axis ? axis->travelGet() : 0.0; }
using engine::positionOf;

}  // namespace

namespace engine {

int calcYCameraAndStation(double y, double& cameraY, double& stationY, linAx* cameraAxis, linAx* stationAxis,
                          int32_t hint)
{
    const double tc = travelOf(cameraAxis);
    const double ts = travelOf(stationAxis);
    // Both axes run from 0 to their travel, so stationY - cameraY can reach no further than -tc
    // and ts.
    if (y < -tc || y > ts)
        return 0;
    // Moves both axes by the same amount, so the difference stays y. With tc 100, ts 180 and y 150
    // the centred camera gives 50 and 200; the station is 20 over, and the result is 30 and 180.
    auto clamp = [&] {
        if (stationY > ts) {
            cameraY -= stationY - ts;
            stationY = ts;
        } else if (stationY < 0.0) {
            cameraY -= stationY;
            stationY = 0.0;
        }
    };
    const bool pelsira = rootPelsiraMachine();  // takes the station at 0 whatever the hint
    if (pelsira || hint == JMH_Y_STATION_FIXED) {
        stationY = pelsira ? 0.0 : positionOf(stationAxis);
        cameraY = stationY - y;
        return cameraY >= 0.0 && cameraY <= tc ? 1 : 0;
    }
    switch (hint) {
    case JMH_Y_HEAD_CENTER:
        cameraY = tc * 0.5;
        stationY = y + cameraY;
        clamp();
        return 1;
    case JMH_Y_HEAD_CURRENT:
        cameraY = positionOf(cameraAxis);
        stationY = y + cameraY;
        clamp();
        return 1;
    case JMH_Y_STATION_CURRENT:
        stationY = positionOf(stationAxis);
        cameraY = stationY - y;
        // A camera past either end is put on that end and the station takes the rest: y 30 with
        // the station at 10 gives camera -20, so camera 0 and station 30.
        if (cameraY < 0.0) {
            cameraY = 0.0;
            stationY = y;
        } else if (cameraY > tc) {
            cameraY = tc;
            stationY = y + tc;
        }
        traceLog("calcYCameraAndStation after calc:: stationY = " + formatNumber(stationY, 6), 1);
        traceLog("calcYCameraAndStation after calc:: cameraY = " + formatNumber(cameraY, 6), 1);
        return 1;
    }
    return 0;
}

double calcRelativeCoord(double stationY, double cameraY)
{
    // Subtracting from 0 keeps a camera at 0 from giving -0.
    return rootPelsiraMachine() ? 0.0 - cameraY : stationY - cameraY;
}

int calcYCameraAtStation(double y, double stationY, double& cameraY, linAx* cameraAxis)
{
    cameraY = stationY - y;
    return cameraY >= 0.0 && cameraY <= travelOf(cameraAxis) ? 1 : 0;
}

}  // namespace engine
