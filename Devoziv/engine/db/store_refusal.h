#pragma once
// Why the object database refused a store, in words for a log line or a client's error
// object.

#include "odb/odb.h"

#include <string>

namespace engine {

// The reason for a store of the object that ended with result code rc (not PT_OK).
inline std::string storeRefusal(const PtObject& object, int rc)
{
    std::string why;
    if (rc == odb::PT_ERR_FILES_REPLACED && object.GetBase())
        why = object.GetBase()->writeRefusal();
    else if (rc == odb::PT_ERR_BACKUP_ACTIVE)
        why = "an external backup of the database is running";
    if (why.empty())
        why = "the database refused the store (code " + std::to_string(rc) + ")";
    return why;
}

}  // namespace engine
