/*
 * Hands out the first record of the class extent, or builds and stores a new one when the lookup
 * returns nonzero.
 */
#include "engine/db/rt_program_record.h"

PT_REGISTER_CLASS(RTProgramRecord, PtObject, 197, 0)
    .Extent()
    .String(&RTProgramRecord::m_text0)
    .String(&RTProgramRecord::m_text1)
    .String(&RTProgramRecord::m_text2);

RTProgramRecord* RTProgramRecord::get(PtBase* base)
{
    RTProgramRecordAllSet all(base);
    RTProgramRecord* record = nullptr;
    if (all.Get(record, 0) == 0)
        return record;  // the Get's hold is the caller's
    record = new RTProgramRecord;
    record->m_text0 = "10";
    record->m_text1 = "20";
    record->m_text2 = "30";
    record->Remember();
    // A failed Assign skips Store; either failure gives back the hold taken above, so null leaves
    // the caller nothing to release.
    if (record->Assign(base) != 0 || record->Store(3) != 0) {
        record->Forget();
        return nullptr;
    }
    return record;
}
