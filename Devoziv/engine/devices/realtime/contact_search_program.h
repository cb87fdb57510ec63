#pragma once
// The contact-search program that runs in buffer 0 of the motion controller, and the
// native model of it that the simulated controller runs when it is loaded there.
//
// The program jogs AXIS toward increasing positions at SEARCH_VEL and interrupts the
// host; an ON routine sets DETECTED_CONTACT when input SEN_BIT of port SEN_PORT rises.
// A contact below SEARCH_HEIGHT is ignored; one still closed after ANTIBOUNCE ms is
// accepted: the axis goes OVERTRAVEL further and the program stops. Past MAX_DIST + 500
// counts it gives up: BUF_ERR 1, the axis back to MAX_DIST - 100.

#include <string_view>

namespace engine {

// The program text, byte for byte as the controller receives it.
std::string_view contactSearchProgram();

// Registers the model with the simulated controller's program registry, once per
// process (later calls do nothing).
void registerContactSearchModel();

}  // namespace engine
