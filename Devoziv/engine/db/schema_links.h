#pragma once
// One link function for each layer that defines persistent classes: each pulls the
// registrations of the classes whose constructors the layer defines into the program, so
// that a record of any of them can be read where no code names the class. The session's
// start calls them all through linkEngineSchema (root/schema.h); a new class goes into the
// function of its layer.

namespace engine {

void linkDbSchema();
void linkDevicesSchema();
void linkHandlingSchema();
void linkModelSchema();
void linkVisionSchema();
void linkBondHeadSchema();
void linkProductionSchema();

}  // namespace engine
