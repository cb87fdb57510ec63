/*
 * Expands one class list twice, into declarations and into link statements.
 */
#include "engine/db/schema.h"

#include "odb/schema.h"

ENGINE_SCHEMA_CLASSES(PT_DECLARE_LINK)

void linkEngineSchema()
{
    ENGINE_SCHEMA_CLASSES(PT_LINK_CLASS)
}
