#pragma once
// The one real-time program record of the database.

#include "odb/schema.h"

class RTProgramRecord : public PtObject {
    PT_CLASS(RTProgramRecord, 197)
public:
    RTProgramRecord() = default;
    explicit RTProgramRecord(DbCtor t) : PtObject(t) {}

    // The record of the database, held for the caller: found through the class extent, or
    // made with the texts "10", "20" and "30", assigned and stored (mode 3). Null when the
    // database has none and it cannot be stored.
    static RTProgramRecord* get(PtBase* base);

    PtString m_text0;
    PtString m_text1;
    PtString m_text2;
};

using RTProgramRecordAllSet = PtAllSetOf<RTProgramRecord>;
using RTProgramRecordQuery = PtQueryOf<RTProgramRecord>;
