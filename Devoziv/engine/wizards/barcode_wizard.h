#pragma once
// The wizard that has the operator scan the wafer's label or type its barcode in (the
// guarded read itself is beside the barcode reader).
//
//     CTeachBarcodeReader wizard(engine::assistant(), controller);  // first page prepared
//     if (controller->runWizard(wizard) == 1)
//         controller->putWaferBarcode(wizard.getBarcode());
//
// The wizard ends with BonderStationTeachingFinished on Finish and with
// BonderStationTeachingCancelled on Cancel. A barcode is outside input: one that holds a
// control character is never taken, neither from the reader nor from the keyboard.

#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <memory>
#include <string>

class BarcodeReader;

class CTeachBarcodeReader : public ITeachMachine {
public:
    enum State : int32_t { ST_START = 0, ST_TYPING = 1, ST_CHOOSE = 2, ST_RESULT = 3 };
    static constexpr int32_t kStates = 5;

    // The first page (scan or type in) is prepared; the wizard waits in ST_CHOOSE.
    CTeachBarcodeReader(Assistant* assistant, AppController* controller);
    ~CTeachBarcodeReader() override;

    // The barcode scanned or typed in; empty until one was taken.
    std::string getBarcode() const { return m_barcode; }

private:
    int showScanPage();
    int scan();
    int showTypePage();
    int confirmTyped();
    int finish();
    int cancel();

    std::string m_barcode;
    std::unique_ptr<BarcodeReader> m_reader;
};
