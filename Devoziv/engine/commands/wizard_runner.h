#pragma once
// The point transforms the teaching, go-to, alignment and production code share. Angles
// are degrees; a positive angle turns counter-clockwise in the machine's X-Y plane.
//
//     double x = 1, y = 0;
//     engine::rotatePoint(x, y, 90);                        // (0, 1)
//     engine::rotateThenTranslate(dx, dy, dt, x, y, t);     // object frame -> machine
//     engine::translateThenRotate(dx, dy, dt, x, y, t);     // and back

#include <cstdint>
#include <string>

class Assistant;

namespace engine {

// The operator page of a command that talks to the operator without a wizard: shows the
// prepared page, waits for the operator without a time limit and returns the pressed
// button (an enAssistButtons value, whatever its caption). A wait ended by the stop of the
// calling thread answers AB_CANCEL.
int32_t askOperator(Assistant& assistant);
// Starts a fresh operator page with Cancel and Finish shown under the given header.
void openFinishPage(Assistant& assistant, const std::string& header);
// The confirmation of an operator page after a successful Finish: the result message,
// Cancel hidden, Finish captioned "OK", asked once more; whichever button answers.
void confirmOperator(Assistant& assistant, const std::string& message);

// Turns (x, y) about the origin by angle degrees.
void rotatePoint(double& x, double& y, double angle);
// rotatePoint by dTheta, then adds (dx, dy); theta += dTheta.
void rotateThenTranslate(double dx, double dy, double dTheta, double& x, double& y, double& theta);
// The inverse of rotateThenTranslate for the same offset.
void translateThenRotate(double dx, double dy, double dTheta, double& x, double& y, double& theta);

}  // namespace engine
