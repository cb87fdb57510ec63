// The special pick order: a text file naming, for every bond position of the multi cell,
// the die of the pick-up carrier to take for it. One line per multi-cell site, each a
// label and the 1-based die numbers of the single cell's sites, "|" between them:
//     A|3|1|2
// The read checks the numbers against the carrier's dice and the lines and columns
// against the cells, and maps the numbers of the enabled positions, 0-based, into the
// controller's order. Only a read that passes every check replaces the order.
//
// The file name carries the series the bond process continues: "order_3.txt" is stem
// "order", number 3; a name without "_" is its own stem (no extension), number 0.

#include "engine/db/app_controller.h"

#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/cell.h"
#include "engine/db/die_carrier.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/run_steps.h"
#include "win/paths.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxLineLength = 78;
constexpr const char* kLoadError = "Error in Load Application. Reload Application";
constexpr const char* kCycleError = "Error in Cycle description. Reload Application";

using engine::run::cycleTrace;
void operatorLog(const std::string& text) { engine::traceLog(text, 1); }

using engine::run::contains;

// The value of the leading decimal digits (after blanks and a sign), 0 when there are
// none; held at the int range.
int32_t leadingNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The working map becomes a copy of the taught map, unless it already holds a map of the
// taught map's size: the carrier load prepared it for this wafer (copied, and converted
// from the wafer's own map file), and a copy would throw those codes away.
void refreshWorkingMap(Wafer& wafer)
{
    wafer.putCurrentWaferMap(1);
    const uint32_t taught = wafer.getMap().GetNum();
    wafer.putCurrentWaferMap(0);
    const uint32_t working = wafer.getMap().GetNum();
    if (taught == 0 || working != taught) {
        wafer.putCurrentWaferMap(1);
        wafer.copyMap();
    }
    wafer.putCurrentWaferMap(0);
}

// The number of dice of the application's pick-up carrier: the last enabled pick-up site
// that gives one wins. A wafer's working map is refreshed from its taught map first.
// -1 when a pick-up site cannot be read.
int32_t carrierDiceNumber(Application& app, Bonder& bonder)
{
    int32_t dice = 0;
    for (int32_t i = 0; i < app.m_puSites.Count(); ++i) {
        engine::ComponentRef<SiteParameter> site;
        site.adopt(app.m_puSites.Item(i));
        if (!site)
            return -1;
        if (!site->getEnabled())
            continue;
        DieCarrier* carrier = bonder.getDieCarrierByName(site->getName());
        if (carrier && !contains(site->getDevType(), "Tray")) {
            auto* wafer = dynamic_cast<Wafer*>(carrier);
            if (!wafer)
                continue;
            cycleTrace("before copy map Wafer dice number = " + std::to_string(wafer->getDieCount()));
            refreshWorkingMap(*wafer);
            // The order numbers the taught map's good dice, on which the pick-up looks
            // them up.
            wafer->putCurrentWaferMap(1);
            dice = wafer->getDieCount();
            wafer->putCurrentWaferMap(0);
            cycleTrace("after copy map Wafer dice number = " + std::to_string(dice));
            continue;
        }
        Tray* tray = bonder.getTrayByName(site->getName());
        if (!tray)
            continue;
        for (int32_t k = 0; k < tray->m_sites.Count(); ++k) {
            engine::ComponentRef<SiteParameter> traySite;
            traySite.adopt(tray->m_sites.Item(k));
            if (!traySite || !traySite->getEnabled())
                continue;
            if (DieCarrier* onTray = bonder.getDieCarrierByName(traySite->getName())) {
                dice = onTray->getColumns() * onTray->getRows();
                break;
            }
        }
    }
    return dice;
}

// The series stem and number of an order file name (the directory stays in the stem).
void splitOrderFileName(const std::string& path, std::string& stem, int32_t& number)
{
    const size_t separator = path.find_last_of("/\\");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t bar = path.find('_', nameStart);
    if (bar != std::string::npos) {
        stem = path.substr(0, bar);
        number = leadingNumber(std::string_view(path).substr(bar + 1));
        return;
    }
    const size_t dot = path.rfind('.');
    stem = dot != std::string::npos && dot > nameStart ? path.substr(0, dot) : path;
    number = 0;
}

}  // namespace

int AppController::ReadSpecialOrderFromFile(const PtString& fileName)
{
    m_nSpecOrderPos = 0;
    std::array<int32_t, kSpecOrderSize> values;  // the file's numbers, as read
    values.fill(-1);

    engine::ComponentRef<Application> app;
    app.adopt(holdCurrentApplication());
    Bonder* bonder = m_pBond.load();
    if (!app || !bonder) {
        cycleTrace(kLoadError);
        return 0;
    }
    const int32_t dice = carrierDiceNumber(*app, *bonder);
    if (dice <= 0) {
        cycleTrace(kLoadError);
        return 0;
    }

    std::string stem;
    int32_t series = 0;
    splitOrderFileName(fileName.str(), stem, series);

    // The lines: every number checked against the dice, at most 40 numbers in all.
    std::ifstream file;
    // The operator chose the file: it is read where it is, outside the data root too.
    if (const auto path = win::tryChosenPath(fileName.str()))
        file.open(*path);
    if (!file.is_open())
        operatorLog("File not exist");
    cycleTrace("readSpecialOrderFromFile");
    size_t stored = 0;
    std::array<int32_t, kSpecOrderSize> valueLine{};  // the file line of each number
    // Each line of the order: where its numbers start, how many fields it counts and how
    // many numbers it holds. A line is the order of one multi-cell site: its numbers are
    // checked against that site's single cell alone, so a short line never shifts the
    // numbers of the lines after it.
    struct OrderLine {
        size_t first = 0;
        int32_t fields = 0;
        int32_t numbers = 0;
        int32_t lineNo = 0;
    };
    std::vector<OrderLine> orderLines;
    int32_t lines = 0;     // the lines of the order (up to the first empty line)
    int32_t lineNo = 0;    // every line of the file, for the messages
    bool ended = false;    // an empty line ends the order: only empty lines may follow
    std::string pendingBad;  // an empty index, refused unless another check refuses first
    std::string line;
    while (file.is_open() && std::getline(file, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (ended) {
            if (line.find_first_not_of(" \t") == std::string::npos)
                continue;
            operatorLog("Line " + std::to_string(lineNo) + " of Special Order file follows an empty line");
            return 0;
        }
        if (line.empty()) {
            ended = true;
            continue;
        }
        ++lines;
        if (line.size() > kMaxLineLength) {
            operatorLog("Line " + std::to_string(lineNo) + " of Special Order file is longer than " +
                        std::to_string(kMaxLineLength) + " characters");
            return 0;
        }
        std::string_view rest(line);
        const size_t lineFirst = stored;
        int32_t fields = 0;
        const size_t label = rest.find('|');
        if (label != std::string_view::npos) {
            fields = label > 0 ? 1 : 0;
            rest.remove_prefix(label + 1);
        }
        // Each index a whole decimal number of 1 up to the dice, blanks around it allowed.
        enum class Entry { Good, Bad, Empty };
        auto store = [&](std::string_view text) {
            if (stored >= values.size()) {
                operatorLog("More than " + std::to_string(kSpecOrderSize) + " die indexes in Special Order file");
                return Entry::Bad;
            }
            const size_t first = text.find_first_not_of(" \t");
            const std::string_view trimmed =
                first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
            int32_t value = 0;
            const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
            if (trimmed.empty()) {
                valueLine[stored] = lineNo;
                values[stored++] = -1;
                if (pendingBad.empty())
                    pendingBad = "Empty die index in line " + std::to_string(lineNo) + " of Special Order file";
                return Entry::Empty;
            }
            if (ec != std::errc() || end != trimmed.data() + trimmed.size() || value < 1) {
                operatorLog("Incorrect die index \"" + std::string(trimmed) + "\" in line " + std::to_string(lineNo) +
                            " of Special Order file");
                return Entry::Bad;
            }
            valueLine[stored] = lineNo;
            values[stored++] = value;
            if (value > dice) {
                operatorLog("Incorrect number of die in Special Order file : " + std::to_string(value) + " in line " +
                            std::to_string(lineNo));
                return Entry::Bad;
            }
            return Entry::Good;
        };
        for (size_t bar; (bar = rest.find('|')) != std::string_view::npos; rest.remove_prefix(bar + 1)) {
            ++fields;
            if (store(rest.substr(0, bar)) == Entry::Bad)
                return 0;
        }
        if (store(rest) == Entry::Bad)
            return 0;
        orderLines.push_back({lineFirst, fields, static_cast<int32_t>(stored - lineFirst), lineNo});
    }
    file.close();

    std::set<int32_t> seen;
    for (size_t i = 0; i < stored; ++i) {
        if (values[i] >= 0 && !seen.insert(values[i]).second) {
            operatorLog("Repeated using of die index in Special Order file : " + std::to_string(values[i]) +
                        " in line " + std::to_string(valueLine[i]));
            return 0;
        }
    }

    // The lines against the multi cell of the first bond site.
    {
        engine::ComponentRef<SiteParameter> first;
        first.adopt(app->m_bondSites.Item(0));
        engine::ComponentRef<MC> mc;
        if (first)
            mc.adopt(bonder->getMultiCellByName(first->getName()));
        if (!mc) {
            cycleTrace(kCycleError);
            return 0;
        }
        if (mc->m_sites.Count() != lines) {
            cycleTrace("lineNum = " + std::to_string(lines));
            cycleTrace("pSitePars->getParNo() = " + std::to_string(mc->m_sites.Count()));
            operatorLog("Incorrect number of lines in Special Order file");
            return 0;
        }
    }

    // The enabled positions of the first enabled bond site, in multi-cell then
    // single-cell order, take the file's numbers 0-based; a disabled position skips one.
    std::array<int32_t, kSpecOrderSize> order;
    order.fill(-1);
    size_t dst = 0;
    for (int32_t b = 0; b < app->m_bondSites.Count(); ++b) {
        engine::ComponentRef<SiteParameter> bondSite;
        bondSite.adopt(app->m_bondSites.Item(b));
        if (!bondSite) {
            cycleTrace(kCycleError);
            return 0;
        }
        if (!bondSite->getEnabled())
            continue;
        engine::ComponentRef<MC> mc;
        mc.adopt(bonder->getMultiCellByName(bondSite->getName()));
        if (!mc) {
            cycleTrace(kCycleError);
            return 0;
        }
        cycleTrace("MC Sites number = " + std::to_string(mc->m_sites.Count()));
        for (int32_t m = 0; m < mc->m_sites.Count(); ++m) {
            engine::ComponentRef<SiteParameter> mcSite;
            mcSite.adopt(mc->m_sites.Item(m));
            engine::ComponentRef<SC> sc;
            if (mcSite)
                sc.adopt(bonder->getSingleCellByName(mcSite->getName()));
            if (!sc) {
                cycleTrace(kCycleError);
                return 0;
            }
            cycleTrace("SC Sites number = " + std::to_string(sc->m_sites.Count()));
            // The line of this multi-cell site gives exactly one number for each of its
            // single cell's positions, after a label: anything else is refused before a
            // number is taken.
            if (static_cast<size_t>(m) >= orderLines.size()) {
                operatorLog("Incorrect number of lines in Special Order file");
                return 0;
            }
            const OrderLine& own = orderLines[static_cast<size_t>(m)];
            if (own.fields != sc->m_sites.Count() || own.numbers != own.fields) {
                operatorLog("Incorrect number of collomns in Special Order file : " + std::to_string(own.fields) +
                            " For : " + std::to_string(sc->m_sites.Count()) + "SC sites in line " +
                            std::to_string(own.lineNo));
                return 0;
            }
            size_t src = own.first;
            for (int32_t s = 0; s < sc->m_sites.Count(); ++s) {
                engine::ComponentRef<SiteParameter> scSite;
                scSite.adopt(sc->m_sites.Item(s));
                if (!scSite) {
                    cycleTrace(kCycleError);
                    return 0;
                }
                if (mcSite->getEnabled() && scSite->getEnabled()) {
                    if (dst >= order.size()) {
                        operatorLog("More than " + std::to_string(kSpecOrderSize) +
                                    " enabled positions for the Special Order file");
                        return 0;
                    }
                    int32_t value = src < values.size() ? values[src] : -1;
                    if (value > 0)
                        --value;
                    order[dst] = value;
                    cycleTrace("m_aSpecOrder " + std::to_string(dst) + " = " + std::to_string(value));
                    ++dst;
                }
                ++src;
            }
        }
        break;  // the first enabled bond site only
    }

    if (!pendingBad.empty()) {
        operatorLog(pendingBad);
        return 0;
    }

    for (size_t i = 0; i < order.size(); ++i)
        m_aSpecOrder[i] = order[i];
    m_nSpecOrderCount = static_cast<int32_t>(dst);
    // The dice the run picks in this order: the pick-up and the skips start the order over
    // when the die index reaches it. Nothing else sets it; left at 0, every special-order
    // pick-up would end at its first die.
    m_nDiceNum = static_cast<int32_t>(dst);
    m_nSpecOrderFileNum = series;
    lockedSet(m_sSpecOrderFileStem, PtString(stem));
    cycleTrace("successfully readSpecialOrderFromFile");
    return 1;
}

int32_t AppController::getSpecOrder(int32_t position) const
{
    if (position < 0 || position >= kSpecOrderSize)
        return -1;
    return m_aSpecOrder[position].load();
}

PtString AppController::getSpecOrderFileStem() { return lockedGet(m_sSpecOrderFileStem); }
