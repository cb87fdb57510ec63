/*
 * Builds dies, carriers and wafers on the server through g_Bonder, and reads back what the code
 * under test left there, in the map file and in the log. The helpers rest on one another:
 * makeWafer calls makeCarrier, which calls dieOf and setParameter, so g_Bonder must be set before
 * the first of them runs. A wafer then has its codes in up to three places, the server map, the
 * cells of WaferMapData and the map file, and serverCodes, elementCodes and fileText read one
 * each, so that a test can tell which of them changed.
 */
#pragma once
// The wafer map tests' fixture: carriers made as the operator program makes them (a die of
// a carrier kind and its carrier of the same name), wafers with their server map, and
// readers of the server codes, the map file and the log.

#include "test_kit.h"

#include "production/wafer_map_data.h"
#include "production/wafer_map_file.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wafermaptest {

namespace fs = std::filesystem;
using comrt::Bstr;
using comrt::ComPtr;
using telvaro::MsgAnswer;
using telvaro::WaferMapData;

// Works on an object of any type that has get_GeneralParList; the tests pass dies, carriers and
// applications. A failed ASSERT leaves only this function, so the caller runs on with the
// parameter unset.
template <class T>
inline void setParameter(T* object, const char* name, const char* value)
{
    ComPtr<IParams> params;
    ASSERT_EQ(object->get_GeneralParList(params.put()), S_OK);
    ComPtr<IParameter> parameter;
    ASSERT_EQ(params->Find(Bstr(name).get(), parameter.put()), S_OK);
    // The pointer is checked apart from the result, so a lookup that returns S_OK without an
    // object fails here with the parameter's name and is not dereferenced below.
    ASSERT_TRUE(parameter) << name;
    ASSERT_EQ(parameter->put_Val(Bstr(value).get()), S_OK);
}

// Same lookup as setParameter, but the value goes in as a number, without a conversion to text.
template <class T>
inline void setDouble(T* object, const char* name, double value)
{
    ComPtr<IParams> params;
    ASSERT_EQ(object->get_GeneralParList(params.put()), S_OK);
    ComPtr<IParameter> parameter;
    ASSERT_EQ(params->Find(Bstr(name).get(), parameter.put()), S_OK);
    ASSERT_TRUE(parameter) << name;
    ASSERT_EQ(parameter->put_DoubleVal(value), S_OK);
}

template <class T>
inline void setLong(T* object, const char* name, int32_t value)
{
    ComPtr<IParams> params;
    ASSERT_EQ(object->get_GeneralParList(params.put()), S_OK);
    ComPtr<IParameter> parameter;
    ASSERT_EQ(params->Find(Bstr(name).get(), parameter.put()), S_OK);
    ASSERT_TRUE(parameter) << name;
    ASSERT_EQ(parameter->put_LongVal(value), S_OK);
}

// Binary mode keeps "\r\n" as two characters, which the file layout tests compare. A file that
// cannot be opened gives an empty string, the same as an empty file.
inline std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value; after a failure the
// result may be null.
inline ComPtr<IDie> dieOf(const char* name)
{
    ComPtr<IDie> die;
    EXPECT_EQ(g_Bonder->getDieByName(Bstr(name).get(), die.put()), S_OK);
    return die;
}

// A carrier made as the operator program makes it: a die taken from the carrier kind
// "from", and its carrier of the same name.
inline ComPtr<IDieCarrier> makeCarrier(const char* name, const char* from)
{
    EXPECT_EQ(g_Bonder->addNewDie(Bstr(name).get()), S_OK);
    ComPtr<IDie> die = dieOf(name);
    if (!die) return {};
    setParameter(die.get(), "Get Die From", from);
    EXPECT_EQ(die->Save(), S_OK);
    ComPtr<IDieCarrier> carrier;
    // A carrier of this name that already exists is used again, and one is added only when the
    // lookup finds none. The results of the two calls inside are not checked; a failure there
    // shows as a null carrier.
    if (g_Bonder->getDieCarrierByName(Bstr(name).get(), carrier.put()) != S_OK || !carrier) {
        g_Bonder->addNewDieCarrier(Bstr(name).get());
        g_Bonder->getDieCarrierByName(Bstr(name).get(), carrier.put());
    }
    if (carrier) {
        EXPECT_EQ(carrier->put_DieName(Bstr(name).get()), S_OK);
    }
    return carrier;
}

// A wafer carrier of rows x cols with one element per code, row by row.
inline ComPtr<IDieCarrier> makeWafer(const char* name, int32_t rows, int32_t cols, const std::vector<int>& codes,
                                     const char* order = telvaro::kHorizontalLines)
{
    ComPtr<IDieCarrier> carrier = makeCarrier(name, "Wafer");
    EXPECT_TRUE(carrier);
    if (!carrier) return {};
    ComPtr<IWafer> wafer = carrier.as<IWafer>();
    EXPECT_TRUE(wafer) << "the die's carrier is no wafer";
    if (!wafer) return {};
    EXPECT_EQ(wafer->put_rows(rows), S_OK);
    EXPECT_EQ(wafer->put_cols(cols), S_OK);
    setParameter(carrier.get(), "Pickup Order", order);
    // Elements go in as x = column, y = row. With cols = 3, index 4 lands at x = 1, y = 1. The
    // divisions are done on integers before the conversion to double, and cols must not be 0 when
    // there are codes. More codes than rows x cols are allowed and give elements beyond the grid:
    // four codes on a 1 x 2 wafer put the last two in row 1.
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(wafer->AddWaferElement(double(i % size_t(cols)), double(i / size_t(cols)), codes[i]), S_OK);
    EXPECT_EQ(wafer->Save(), S_OK);
    return carrier;
}

// Null when the carrier has no IWafer interface; the readers below use the result unchecked, so
// pass them wafers only.
inline ComPtr<IWafer> waferOf(const ComPtr<IDieCarrier>& carrier) { return carrier.as<IWafer>(); }

class WaferMapAcceptance : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        // setLogPane hands back the pane used until now, which TearDown needs to restore it.
        m_savedLog = telvaro::setLogPane(&m_log);
    }
    void TearDown() override
    {
        // The former pane is put back while m_log still exists; otherwise the program would keep a
        // pointer to a pane that is destroyed with the fixture.
        telvaro::setLogPane(m_savedLog);
        TelvaroServerTest::TearDown();
    }

    // Returns exactly n codes. An index the server refuses counts as BIN_CODE_NO_DIE, so a missing
    // element looks the same as an empty cell.
    static std::vector<int> serverCodes(const ComPtr<IDieCarrier>& carrier, int32_t n)
    {
        std::vector<int> codes;
        ComPtr<IWafer> wafer = waferOf(carrier);
        for (int32_t i = 0; i < n; ++i) {
            ComPtr<IWaferElement> e;
            WaferElementCode code = BIN_CODE_NO_DIE;
            if (wafer->GetElementByIndex(i, e.put()) == S_OK && e) e->get_Code(&code);
            codes.push_back(code);
        }
        return codes;
    }

    // Sets the first codes.size() elements and leaves the rest as they are. A refused index ends
    // the loop with the earlier elements already changed.
    static void setServerCodes(const ComPtr<IDieCarrier>& carrier, const std::vector<int>& codes)
    {
        ComPtr<IWafer> wafer = waferOf(carrier);
        for (size_t i = 0; i < codes.size(); ++i) {
            ComPtr<IWaferElement> e;
            ASSERT_EQ(wafer->GetElementByIndex(int32_t(i), e.put()), S_OK);
            ASSERT_TRUE(e);
            ASSERT_EQ(e->put_Code(static_cast<WaferElementCode>(codes[i])), S_OK);
        }
    }

    static std::string mapFileName(const ComPtr<IDieCarrier>& carrier)
    {
        Bstr name;
        EXPECT_EQ(waferOf(carrier)->get_MapFileName(name.put()), S_OK);
        return name.utf8();
    }

    // The server stores a "C:\" style name; mapFileLocalPath turns it into the path that fileText
    // can open here.
    static fs::path mapFile(const ComPtr<IDieCarrier>& carrier)
    {
        return telvaro::mapFileLocalPath(mapFileName(carrier));
    }

    // Compares the whole text of a row, so part of a message does not match.
    bool logged(const std::string& text) const
    {
        for (int i = 0; i < m_log.rowCount(); ++i)
            if (m_log.text(i) == text) return true;
        return false;
    }

    static std::vector<int> elementCodes(const WaferMapData& map)
    {
        std::vector<int> codes;
        for (const auto& e : map.Elements) codes.push_back(e.Code);
        return codes;
    }

    telvaro::LogPane m_log{nullptr};
    telvaro::LogPane* m_savedLog = nullptr;
};

// Puts the application's first bond site at height z and stores it.
inline void setFirstBondSiteZ(IApplication* app, double z)
{
    ComPtr<ISiteParams> bondSites;
    ASSERT_EQ(app->get_BondSites(bondSites.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(bondSites->Item(0, item.put()), S_OK);
    ASSERT_EQ(comrt::queryInterface<ISiteParameter>(item->pdispVal)->put_Z(z), S_OK);
    // The height is set on the single site but stored through the collection, so this call has to
    // come last.
    ASSERT_EQ(bondSites->Save(), S_OK);
}

// A mouse click on the check box of an item's first column, as the operator ticks it.
inline void clickCheckBox(QTreeWidget& tree, QTreeWidgetItem& item)
{
    ASSERT_TRUE(item.flags() & Qt::ItemIsUserCheckable);
    // An item outside the visible part of the tree would give a rectangle that the click cannot
    // reach.
    tree.scrollToItem(&item);
    QStyleOptionViewItem option;
    option.initFrom(tree.viewport());
    option.rect = tree.visualItemRect(&item);
    // visualItemRect spans all columns, while the check box belongs to column 0.
    option.rect.setWidth(tree.columnWidth(0));
    // Without this feature flag the style reserves no room for a check box and the rectangle asked
    // for below would not be usable.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    const QRect box = tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree);
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
}

}  // namespace wafermaptest
