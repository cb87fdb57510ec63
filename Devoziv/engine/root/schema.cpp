/*
 * Calls one link function per layer; a layer left out could leave records the program cannot read.
 */
#include "engine/root/schema.h"

#include "engine/db/schema_links.h"

void linkEngineSchema()
{
    engine::linkDbSchema();
    engine::linkDevicesSchema();
    engine::linkHandlingSchema();
    engine::linkModelSchema();
    engine::linkVisionSchema();
    engine::linkBondHeadSchema();
    engine::linkProductionSchema();
}
