#include "engine/root/schema.h"

#include "engine/root/machine_schema.h"
#include "odb/schema.h"

ENGINE_SCHEMA_CLASSES(PT_DECLARE_LINK)
MACHINE_SCHEMA_CLASSES(PT_DECLARE_LINK)

void linkEngineSchema()
{
    ENGINE_SCHEMA_CLASSES(PT_LINK_CLASS)
    MACHINE_SCHEMA_CLASSES(PT_LINK_CLASS)
}
