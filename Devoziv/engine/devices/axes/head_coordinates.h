#pragma once
// Head coordinates: a Y in the head's frame is the station Y position minus the camera Y
// position. A target Y is split between the camera Y axis (which carries the head and the
// down-looking camera) and a station Y axis (pick-up table or work holder) by a hint
// (enJointMoveHint); every split keeps stationY - cameraY = y. On a "Pelsira Machine" the
// station is taken at 0 whatever the hint.

#include <cstdint>

class linAx;

namespace engine {

// 1 with both outputs valid; 0 when the target cannot be reached (outputs not to be used):
// y outside [-travel of the camera axis, travel of the station axis], an unknown hint, or
// a fixed station from which the camera cannot reach y.
int calcYCameraAndStation(double y, double& cameraY, double& stationY, linAx* cameraAxis, linAx* stationAxis,
                          int32_t hint);
// stationY - cameraY; on a "Pelsira Machine" -cameraY.
double calcRelativeCoord(double stationY, double cameraY);
// cameraY = stationY - y; 1 when it lies within [0, travel of the camera axis].
int calcYCameraAtStation(double y, double stationY, double& cameraY, linAx* cameraAxis);

}  // namespace engine
