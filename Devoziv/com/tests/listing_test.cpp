// The member listing of the contract: the whole of it against the golden file, and a sample
// transcribed separately (slots, DISPIDs, kinds, names, parameter counts) against it.

#include "com/devoziv_lib_info.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

using namespace typelibtest;

namespace {

struct Row {
    std::string iface;
    int slot = 0;
    long long dispid = 0;
    std::string kind;
    std::string name;
    size_t params = 0;

    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.iface << " slot " << r.slot << " dispid " << r.dispid << " " << r.kind << " "
              << r.name << " (" << r.params << " parameters)";
}

// Commas inside "[out,retval]" and "[in,optional(...)]" do not separate parameters.
size_t attributeCommas(const std::string& ps)
{
    size_t n = 0, depth = 0;
    for (char c : ps) {
        if (c == '[' || c == '(') ++depth;
        if (c == ']' || c == ')') --depth;
        if (c == ',' && depth > 0) ++n;
    }
    return n;
}

// "IEquipment 8 7 get Assistant([out,retval] IAssistant** pVal)"
Row parseListing(const std::string& line)
{
    std::istringstream in(line);
    Row r;
    std::string dispid, rest;
    in >> r.iface >> r.slot >> dispid >> r.kind;
    std::getline(in >> std::ws, rest);
    r.dispid = std::stoll(dispid, nullptr, 0);
    auto open = rest.find('(');
    r.name = rest.substr(0, open);
    std::string ps = rest.substr(open + 1, rest.rfind(')') - open - 1);
    r.params = ps.empty() ? 0 : 1 + std::count(ps.begin(), ps.end(), ',') - attributeCommas(ps);
    return r;
}

// "IEquipment 8 7 get Assistant 1"
Row parseFixture(const std::string& line)
{
    std::istringstream in(line);
    Row r;
    std::string dispid;
    in >> r.iface >> r.slot >> dispid >> r.kind >> r.name >> r.params;
    r.dispid = std::stoll(dispid, nullptr, 0);
    return r;
}

std::map<std::string, std::vector<Row>> byInterface(const std::vector<Row>& rows)
{
    std::map<std::string, std::vector<Row>> out;
    for (auto& r : rows) out[r.iface].push_back(r);
    return out;
}

std::vector<Row> listingRows()
{
    std::vector<Row> rows;
    for (auto& l : contentLines(TYPELIB_LISTING)) rows.push_back(parseListing(l));
    return rows;
}

}  // namespace

TEST(TypeLibraryAcceptance, ListingMatchesGolden)
{
    // Catches any change of a slot, DISPID, kind, name or parameter of any member.
    auto lines = readLines(TYPELIB_LISTING);
    ASSERT_GT(lines.size(), 1000u);
    expectMatchesGolden(lines, "golden/listing.txt");
}

TEST(TypeLibraryAcceptance, SeparatelyTranscribedSampleAgreesWithListing)
{
    // Catches a member transcribed out of order, with a wrong DISPID or kind, or missing.
    auto fixture = byInterface([] {
        std::vector<Row> rows;
        for (auto& l : contentLines(testData("fixtures/interfaces.txt"))) rows.push_back(parseFixture(l));
        return rows;
    }());
    auto listing = byInterface(listingRows());
    ASSERT_GE(fixture.size(), 20u);
    for (auto& [iface, expected] : fixture) {
        SCOPED_TRACE(iface);
        ASSERT_TRUE(listing.count(iface)) << "not in the listing";
        const auto& actual = listing[iface];
        EXPECT_EQ(actual.size(), expected.size()) << "member count";
        for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
            EXPECT_EQ(actual[i], expected[i]) << "member " << i;
    }
}

TEST(TypeLibraryAcceptance, EveryInterfaceOfTheLibraryIsListed)
{
    // Catches an interface dropped from the source: 59 dual, 13 vtable event, 2 dispinterfaces.
    auto listing = byInterface(listingRows());
    EXPECT_EQ(listing.size(), 74u);
    for (auto name : {"IEquipment", "IAppController", "ISite", "IBasicCamera", "IVFuncConfigurations",
                      "_IAppControllerEvents", "_IULCEvents", "_IVisionEvents", "_IPUpToolEvents"})
        EXPECT_TRUE(listing.count(name)) << name;
}

TEST(TypeLibraryAcceptance, VerifyPasswordIsAppendedToUserKeepingEarlierSlots)
{
    // Catches the new member shifting the slots or DISPIDs that clients already use.
    auto listing = byInterface(listingRows());
    const auto& user = listing["IUser"];
    ASSERT_EQ(user.size(), 9u);
    EXPECT_EQ(user.back(), (Row{"IUser", 15, 6, "method", "VerifyPassword", 2}));
    EXPECT_EQ(user[5], (Row{"IUser", 12, 4, "method", "_setPointer", 1}));
}

TEST(TypeLibraryAcceptance, HelpTextsKeepTheLibrarysOwnExceptions)
{
    // Catches the help texts normalised: a few coclasses and one event interface differ from
    // the usual name + " Class" / " Interface".
    std::map<std::string, std::string> coclassHelp, interfaceHelp;
    std::map<std::string, bool> nonExtensible;
    for (const auto& c : devoziv::typelib::coclasses()) coclassHelp[c.name] = c.helpText;
    for (const auto& i : devoziv::typelib::interfaces()) {
        interfaceHelp[i.name] = i.helpText;
        nonExtensible[i.name] = i.nonExtensible;
    }
    struct Case {
        const char* name;
        const std::map<std::string, std::string>& table;
        const char* help;
    } cases[] = {
        {"axis", coclassHelp, "Axis Class"},
        {"force", coclassHelp, "Force Class"},
        {"dlc", coclassHelp, "DLC Class"},
        {"ComCycleEnum", coclassHelp, "COMCycleEnum Class"},
        {"COMDispenseElementEnum", coclassHelp, "DispenseElementEnum Class"},
        {"WaferDevice", coclassHelp, "WaferDevice Interface"},
        {"COMToolEnum", coclassHelp, "COMToolEnum Class"},
        {"Equipment", coclassHelp, "Equipment Class"},
        {"_IULCEvents", interfaceHelp, "_IDLCEvents Interface"},
        {"_IDLCEvents", interfaceHelp, "_IDLCEvents Interface"},
        {"IEquipment", interfaceHelp, "IEquipment Interface"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.table.count(c.name));
        EXPECT_EQ(c.table.at(c.name), c.help);
    }
    EXPECT_EQ(coclassHelp.size(), 66u);
    EXPECT_TRUE(nonExtensible["IVisDataEntries"]);
    EXPECT_TRUE(nonExtensible["IVFuncConfigurations"]);
    EXPECT_FALSE(nonExtensible["IParams"]);
}
