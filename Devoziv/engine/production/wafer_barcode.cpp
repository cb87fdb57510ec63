// The wafer's barcode as the cassette load and the client read it. A minimal reader call
// for now: the barcode reader's own work (the checks of what it answers, the teaching
// wizard) replaces these bodies.

#include "engine/db/app_controller.h"

#include "engine/devices/core/trace.h"
#include "engine/handling/barcode_reader.h"

PtString AppController::readBarcode()
{
    BarcodeReader reader;
    engine::traceLog("Test", 1);
    if (reader.findBarcodeReaderPort()) {
        (void)reader.readBarcode();
        lockedSet(m_waferBarcode, PtString(reader.getLastBarcode()));
    }
    return getWaferBarcode();
}

// Without the teaching wizard nothing is taught: the barcode stays as it is.
int AppController::privateTeachBarcodeReader(engine::ErrorOut)
{
    return 0;
}
