// The wafer barcode: the guarded read, the teaching wizard, and the controller's read and
// teaching command.

#include "engine/wizards/barcode_wizard.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"
#include "engine/handling/barcode_reader.h"

#include <new>

namespace {

constexpr int32_t kInformation = 0;
constexpr int32_t kImportant = 1;

constexpr const char* kScanPage =
    "Move the Wafer barcode under the Barcode Reader and press \"Scan\"\n Or press \"Type In\" to enter the Wafer Barcode.";
constexpr const char* kScanFailed = "Failed to read barcode , Please Retry or press \"Cancel\" to quit wizard.";
constexpr const char* kBarcodeIs = "The Barcode is: ";

}  // namespace


// ---------------------------------------------------------------------------------------
// The wizard

CTeachBarcodeReader::CTeachBarcodeReader(Assistant* assistant, AppController* controller)
    : ITeachMachine(assistant, controller, kStates, kTeachEvents, engine::LOCATION_NONE),
      m_reader(std::make_unique<BarcodeReader>())
{
    // Without an assistant the wizard still runs through its states; the page methods then return
    // before touching a button.
    if (Assistant* a = this->assistant()) {
        a->setHeader("Teaching Barcode Reader");
        a->showButton(AB_CANCEL, 1);
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_BACK, 0);
        a->showButton(AB_FINISH, 0);
    }
    using W = CTeachBarcodeReader;
    setCell(ST_START, EV_NEXT, this, ST_CHOOSE, &W::showScanPage, nullptr);
    setCell(ST_TYPING, EV_NEXT, this, ST_RESULT, &W::confirmTyped, nullptr);
    setCell(ST_TYPING, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_TYPING, EV_BACK, this, ST_CHOOSE, &W::showScanPage, nullptr);
    // ST_RESULT serves three pages: a barcode read, a failed scan and a typed barcode. The buttons
    // each page shows decide which of the state's four cells the operator can reach.
    setCell(ST_CHOOSE, EV_NEXT, this, ST_RESULT, &W::scan, nullptr);
    setCell(ST_CHOOSE, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_CHOOSE, EV_BACK, this, ST_TYPING, &W::showTypePage, nullptr);
    setCell(ST_RESULT, EV_NEXT, this, ST_CHOOSE, &W::showScanPage, nullptr);
    setCell(ST_RESULT, EV_CANCEL, this, ST_START, &W::cancel, nullptr);
    setCell(ST_RESULT, EV_BACK, this, ST_TYPING, &W::showTypePage, nullptr);
    setCell(ST_RESULT, EV_FINISH, this, ST_START, &W::finish, nullptr);
    // Shows the scan page during construction, so the cells and the reader must be ready by now.
    fire(EV_NEXT);
}

CTeachBarcodeReader::~CTeachBarcodeReader() { m_reader.reset(); }

// Next and Back are relabelled here as Scan and Type In but keep their events, so every page that
// reuses them has to set its own texts.
int CTeachBarcodeReader::showScanPage()
{
    Assistant* a = assistant();
    if (!a) return 1;
    a->enableButtons(1);
    a->setMessage(kScanPage);
    a->showButton(AB_CANCEL, 1);
    a->setButtonText(AB_BACK, "Type In");
    a->showButton(AB_BACK, 1);
    a->setButtonText(AB_NEXT, "Scan");
    a->showButton(AB_NEXT, 1);
    a->showButton(AB_FINISH, 0);
    return 1;
}

int CTeachBarcodeReader::scan()
{
    // A scan that fails shows no barcode of an earlier page.
    m_barcode.clear();
    std::string read;
    if (engine::scanBarcode(*m_reader, read))
        m_barcode = read;
    Assistant* a = assistant();
    if (!a) return 1;
    // Tests the text and not the result of the scan, so a read that yields an empty string also
    // ends on the failure page.
    if (!m_barcode.empty()) {
        a->setMessage(kBarcodeIs + m_barcode);
        // After a good scan Finish is the only button left.
        a->showButton(AB_BACK, 0);
        a->showButton(AB_CANCEL, 0);
        a->showButton(AB_NEXT, 0);
        a->setButtonText(AB_FINISH, "Finish");
        a->showButton(AB_FINISH, 1);
    } else {
        a->setMessage(kScanFailed);
        a->showButton(AB_CANCEL, 1);
        // Retry fires the Next event of ST_RESULT, which returns to the scan page; the reader runs
        // again only when Scan is pressed there. Finish is still hidden from that page.
        a->setButtonText(AB_NEXT, "Retry");
        a->showButton(AB_NEXT, 1);
        a->showButton(AB_BACK, 0);
    }
    return 1;
}

int CTeachBarcodeReader::showTypePage()
{
    // Drops a barcode taken earlier, so going back to type never leaves an old one to be returned.
    m_barcode.clear();
    Assistant* a = assistant();
    if (!a) return 1;
    a->setMessage("Enter the Wafer Barcode,\nPress \"Next\" to continue.");
    a->askInput(" Wafer Barcode : ", PT_STRING, "");
    a->setButtonText(AB_NEXT, "Next");
    a->showButton(AB_NEXT, 1);
    a->setButtonText(AB_BACK, "Back");
    a->showButton(AB_BACK, 1);
    a->showButton(AB_CANCEL, 1);
    a->showButton(AB_FINISH, 0);
    return 1;
}

// Takes the typed text into m_barcode only after the check. Unlike a scanned barcode, a typed one
// can still be changed, through Retype.
int CTeachBarcodeReader::confirmTyped()
{
    Assistant* a = assistant();
    const std::string typed = a ? a->takeInput() : std::string();
    if (!engine::isPrintableBarcode(typed)) {
        // Not a barcode: the typing page again, nothing taken.
        engine::traceLog("Barcode refused: it holds a control character", kImportant);
        // The table cell leads to ST_RESULT, so the state has to be put back, or the next press
        // would be handled as an answer to the result page.
        jumpTo(ST_TYPING);
        return showTypePage();
    }
    m_barcode = typed;
    if (!a) return 1;
    a->setMessage(kBarcodeIs + typed);
    a->setButtonText(AB_BACK, "Retype");
    a->showButton(AB_BACK, 1);
    a->showButton(AB_CANCEL, 0);
    a->showButton(AB_NEXT, 0);
    a->setButtonText(AB_FINISH, "Finish");
    a->showButton(AB_FINISH, 1);
    return 1;
}

// Only reports the end. The barcode stays in the wizard, where privateTeachBarcodeReader fetches
// it after the run.
int CTeachBarcodeReader::finish()
{
    if (AppController* c = controller())
        c->queueEvent(engine::ACE_BONDER_STATION_TEACHING_FINISHED);
    return 0;
}

int CTeachBarcodeReader::cancel()
{
    // finish returns 0 too; the mark is what tells a cancelled run from a finished one.
    markCancelled();
    if (AppController* c = controller())
        c->queueEvent(engine::ACE_BONDER_STATION_TEACHING_CANCELLED);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The controller's barcode

PtString AppController::readBarcode()
{
    engine::traceLog("Test", kImportant);
    BarcodeReader reader;
    std::string read;
    // A failed scan leaves the stored barcode untouched, and the caller then receives that earlier
    // value.
    if (engine::scanBarcode(reader, read))
        putWaferBarcode(PtString(read.c_str()));
    return getWaferBarcode();
}

int AppController::privateTeachBarcodeReader(engine::ErrorOut error)
{
    // Teaching runs only with this reader option. Any other option gives 0, the same result as a
    // cancelled wizard or one that could not be allocated.
    if (m_nBarcodeReaderOption != TEST_BARCODE_READER)
        return 0;
    std::unique_ptr<CTeachBarcodeReader> wizard;
    try {
        wizard = std::make_unique<CTeachBarcodeReader>(engine::assistant(), this);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int result = runWizard(*wizard, error);
    // The barcode is stored only after a finished run, so any other result leaves the previous one
    // in place.
    if (result == 1) {
        const std::string barcode = wizard->getBarcode();
        putWaferBarcode(PtString(barcode.c_str()));
        engine::traceLog("privateTeachBarcodeReader:WAFER_BARCODE = " + barcode, kInformation);
    }
    return result;
}
