// The wafer map's data side against the real server: the map text file written from a
// wafer's server map, the control's copy of its bytes, the pickup-order walks, the perimeter
// queries and the die advance of the production run.

#include "wafer_map_fixture.h"

namespace {

using namespace wafermaptest;

// ---- File layout

TEST_F(WaferMapAcceptance, FileHoldsOneCharacterPerCellAndCrLfPerRow)
{
    // Catches a wrong character for a code, a missing line end, the wrong cell offsets, and
    // elements beyond rows x cols written into the file.
    const struct {
        const char* name;
        int32_t rows, cols;
        std::vector<int> codes;
        std::string text;
    } cases[] = {
        {"W23", 2, 3, {2, 0, 1, 2, 2, 0}, "2.1\r\n22.\r\n"},
        {"W12", 1, 2, {1, 2, 2, 0}, "12\r\n"},
    };
    for (const auto& c : cases) {
        ComPtr<IDieCarrier> carrier = makeWafer(c.name, c.rows, c.cols, c.codes);
        ASSERT_TRUE(carrier);
        ASSERT_TRUE(telvaro::CreateNewFile(carrier.get())) << c.name;
        EXPECT_EQ(mapFileName(carrier), std::string("C:\\Quivra\\WaferMaps\\") + c.name + ".txt");
        EXPECT_EQ(fileText(mapFile(carrier)), c.text) << c.name;
    }
    EXPECT_EQ(telvaro::mapFileOffset(4, 3), 6);
    EXPECT_EQ(telvaro::mapFileOffset(2, 2), 4);

    WaferMapData map;
    ComPtr<IDieCarrier> carrier;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("W23").get(), carrier.put()), S_OK);
    ASSERT_TRUE(map.SetDieCarrier(carrier.get()));
    map.BuildElements();
    EXPECT_EQ(elementCodes(map), (std::vector<int>{2, 0, 1, 2, 2, 0}));
    EXPECT_EQ(map.GetMapDataFromFile(4), '2');
    EXPECT_EQ(map.GetMapDataFromFile(2), '1');
    ASSERT_TRUE(map.WriteToFileStartIdx());
    EXPECT_EQ(std::string(map.MapBytes.begin(), map.MapBytes.begin() + 6), "2.122.");

    // A name stored with doubled separators reads the same file.
    ASSERT_EQ(waferOf(carrier)->put_MapFileName(Bstr("c:\\\\Quivra\\\\WaferMaps\\\\W23.txt").get()), S_OK);
    EXPECT_EQ(map.GetMapDataFromFile(4), '2');
    EXPECT_EQ(map.GetMapDataFromFile(1), '.');
}

TEST_F(WaferMapAcceptance, RefusedMapLeavesTheOldFileAndName)
{
    // Catches a refusal that empties the old file, registers the file anyway or is
    // reported as success.
    ComPtr<IDieCarrier> carrier = makeWafer("WR", 2, 3, {2, 0, 1, 2, 2, 0});
    ASSERT_TRUE(carrier);
    ASSERT_TRUE(telvaro::CreateNewFile(carrier.get()));
    const std::string name = mapFileName(carrier);
    const std::string before = fileText(mapFile(carrier));

    ASSERT_EQ(waferOf(carrier)->clearMap(), S_OK);
    EXPECT_FALSE(telvaro::CreateNewFile(carrier.get()));
    EXPECT_TRUE(logged("Wrong number elements in wafer map : 0"));
    EXPECT_EQ(fileText(mapFile(carrier)), before);
    EXPECT_EQ(mapFileName(carrier), name);

    // A code the file has no character for.
    ComPtr<IDieCarrier> odd = makeWafer("WX", 1, 2, {2, 7});
    ASSERT_TRUE(odd);
    EXPECT_FALSE(telvaro::CreateNewFile(odd.get()));
    EXPECT_EQ(mapFileName(odd), "");
    EXPECT_FALSE(fs::exists(telvaro::mapFileNameFor("WX")->local));
}

TEST_F(WaferMapAcceptance, CarrierNameMustBeAPlainFileName)
{
    // Catches a carrier name that steers the map file out of its folder.
    for (const char* name : {"..", "a/b", "a\\b", "C:x", ""})
        EXPECT_FALSE(telvaro::mapFileNameFor(name)) << name;
    ASSERT_TRUE(telvaro::mapFileNameFor("Wafer 1"));
    EXPECT_EQ(telvaro::mapFileNameFor("Wafer 1")->local.filename(), "Wafer 1.txt");
    // A stored name with doubled separators reads the same file.
    EXPECT_EQ(telvaro::mapFileLocalPath("c:\\\\Quivra\\\\Telvaro.txt"),
              telvaro::mapFileLocalPath("C:\\Quivra\\Telvaro.txt"));
}

TEST_F(WaferMapAcceptance, EachWaferHasItsOwnFileAndBytesStayWithTheirCarrier)
{
    // Catches one file shared by two wafers, and bytes read from carrier A written into
    // carrier B's file after the control was bound to B.
    ComPtr<IDieCarrier> a = makeWafer("A", 2, 3, {2, 2, 2, 2, 2, 2});
    ComPtr<IDieCarrier> b = makeWafer("B", 2, 3, {1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(telvaro::CreateNewFile(a.get()));
    ASSERT_TRUE(telvaro::CreateNewFile(b.get()));
    ASSERT_NE(mapFile(a), mapFile(b));
    const std::string aText = fileText(mapFile(a));
    EXPECT_EQ(aText, "222\r\n222\r\n");
    EXPECT_EQ(fileText(mapFile(b)), "111\r\n111\r\n");

    WaferMapData map;
    ASSERT_TRUE(map.SetDieCarrier(a.get()));
    map.BuildElements();
    ASSERT_TRUE(map.WriteToFileStartIdx());
    map.MapBytes[0] = 'X';  // an edit of A not saved

    ASSERT_TRUE(map.SetDieCarrier(b.get()));
    map.BuildElements();
    EXPECT_FALSE(map.MapBytesLoaded);
    script().expectMessage("in procedure SaveDataToFile of User Control ctlWaferMap", MsgAnswer::Ok);
    EXPECT_FALSE(map.SaveDataToFile()) << "nothing of B was loaded";
    ASSERT_TRUE(map.WriteToFileStartIdx());
    map.MapBytes[1] = 'X';
    map.Elements[1].Code = BIN_CODE_DEFECTIVE_DIE;
    ASSERT_TRUE(map.SaveDataToFile());
    EXPECT_FALSE(map.MapBytesLoaded);
    EXPECT_EQ(fileText(mapFile(b)), "1X1\r\n111\r\n");
    EXPECT_EQ(fileText(mapFile(a)), aText);
    EXPECT_EQ(serverCodes(a, 6), (std::vector<int>{2, 2, 2, 2, 2, 2}));
}

TEST_F(WaferMapAcceptance, MapBytesLoadOnceAndSaveWritesEveryCell)
{
    // Catches a second load that drops unsaved edits, a file character read from MapBytes
    // instead of the file, a file longer than the grid taken as a map, and SaveMap that
    // skips cell 0.
    ComPtr<IDieCarrier> carrier = makeWafer("WL", 2, 2, {2, 2, 2, 2});
    ASSERT_TRUE(carrier);
    ASSERT_TRUE(telvaro::CreateNewFile(carrier.get()));
    WaferMapData map;
    ASSERT_TRUE(map.SetDieCarrier(carrier.get()));
    map.BuildElements();
    ASSERT_TRUE(map.WriteToFileStartIdx());
    map.MapBytes[3] = 'X';
    ASSERT_TRUE(map.WriteToFileStartIdx());
    EXPECT_EQ(map.MapBytes[3], 'X') << "loaded once";
    EXPECT_EQ(map.GetMapDataFromFile(3), '2') << "the file's own character";

    for (auto& e : map.Elements) e.Code = BIN_CODE_DEFECTIVE_DIE;
    map.SaveMap();
    EXPECT_EQ(serverCodes(carrier, 4), (std::vector<int>{1, 1, 1, 1}));

    {
        std::ofstream(mapFile(carrier), std::ios::binary | std::ios::app) << "22\r\n";
    }
    WaferMapData longer;
    ASSERT_TRUE(longer.SetDieCarrier(carrier.get()));
    longer.BuildElements();
    script().expectMessage("in procedure WriteToFileStartIdx of User Control ctlWaferMap", MsgAnswer::Ok);
    EXPECT_FALSE(longer.WriteToFileStartIdx());
    EXPECT_FALSE(longer.MapBytesLoaded);

    // A map file not written yet: nothing to load, and the save writes whole lines.
    ComPtr<IDieCarrier> fresh = makeWafer("WN", 2, 2, {2, 1, 0, 2});
    ASSERT_TRUE(fresh);
    ASSERT_EQ(waferOf(fresh)->put_MapFileName(Bstr("C:\\Quivra\\WaferMaps\\WN.txt").get()), S_OK);
    WaferMapData none;
    ASSERT_TRUE(none.SetDieCarrier(fresh.get()));
    none.BuildElements();
    ASSERT_TRUE(none.WriteToFileStartIdx());
    none.MapBytes = {'2', '1', '.', '2', 0};
    ASSERT_TRUE(none.SaveDataToFile());
    EXPECT_EQ(fileText(mapFile(fresh)), "21\r\n.2\r\n");
}

// ---- Foreign text maps

TEST_F(WaferMapAcceptance, ImportersSetCodesInCellsAndServerMap)
{
    // Catches a last data line lost when no empty line follows it, data read from an empty
    // fifth line on, unknown characters that change their cell, and a file longer than the
    // map that writes beyond it or changes some cells before its refusal.
    ComPtr<IDieCarrier> carrier = makeWafer("WI", 2, 3, std::vector<int>(6, 1));
    ASSERT_TRUE(carrier);
    WaferMapData map;
    ASSERT_TRUE(map.SetDieCarrier(carrier.get()));
    map.BuildElements();
    const fs::path file = dataRoot() / "import.txt";
    const auto write = [&](const std::string& text) { std::ofstream(file, std::ios::binary) << text; };

    write("h1\r\nh2\r\nh3\r\nh4\r\n\r\nAAA\r\n");
    EXPECT_TRUE(map.ReadAsciiFile(file));
    EXPECT_EQ(elementCodes(map), std::vector<int>(6, 1));

    write("h1\r\nh2\r\nh3\r\nh4\r\nA.X\r\nB?A\r\n\r\nXXX\r\n");
    EXPECT_TRUE(map.ReadAsciiFile(file));
    EXPECT_EQ(elementCodes(map), (std::vector<int>{2, 0, 1, 2, 1, 2}));
    EXPECT_EQ(serverCodes(carrier, 6), (std::vector<int>{2, 0, 1, 2, 1, 2}));

    write("header\r\n01 1#0\r\n02 X10");
    EXPECT_TRUE(map.ReadAsciiFileZarn(file));
    EXPECT_EQ(elementCodes(map), (std::vector<int>{2, 0, 1, 0, 2, 1}));
    EXPECT_EQ(serverCodes(carrier, 6), (std::vector<int>{2, 0, 1, 0, 2, 1}));

    write("01 111\r\n02 111\r\n03 1\r\n");
    script().expectMessage("in procedure ReadAsciiFileZarn of User Control ctlWaferMap", MsgAnswer::Ok);
    EXPECT_FALSE(map.ReadAsciiFileZarn(file));
    EXPECT_EQ(elementCodes(map), (std::vector<int>{2, 0, 1, 0, 2, 1}));
    EXPECT_EQ(serverCodes(carrier, 6), (std::vector<int>{2, 0, 1, 0, 2, 1}));
    // Unknown characters beyond the map take no cell.
    write("01 111\r\n02 111\r\n03 ???\r\n");
    EXPECT_TRUE(map.ReadAsciiFileZarn(file));
    EXPECT_EQ(elementCodes(map), std::vector<int>(6, 2));

    script().expectMessage("in procedure ReadAsciiFile of User Control ctlWaferMap", MsgAnswer::Ok);
    EXPECT_FALSE(map.ReadAsciiFile(dataRoot() / "missing.txt"));
}

// ---- Walks

TEST_F(WaferMapAcceptance, WalksFollowTheirGoldenSequences)
{
    // Catches a snake that turns one position early or late and a column walk that skips.
    const struct {
        const char* order;
        int32_t rows, cols;
        std::vector<int32_t> walk;
    } cases[] = {
        {telvaro::kHorizontalLines, 3, 2, {0, 1, 2, 3, 4, 5}},
        {telvaro::kHorizontalSnake, 3, 2, {0, 1, 3, 2, 4, 5}},
        {telvaro::kVerticalLines, 3, 2, {0, 2, 4, 1, 3, 5}},
        {telvaro::kVerticalSnake, 3, 2, {0, 2, 4, 5, 3, 1}},
        {telvaro::kVerticalSnake, 2, 3, {0, 3, 4, 1, 2, 5}},
        {telvaro::kHorizontalSnake, 2, 3, {0, 1, 2, 5, 4, 3}},
        {"horizontal lines", 3, 2, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(telvaro::pickupWalk(c.order, c.rows, c.cols), c.walk) << c.order << " " << c.rows << "x" << c.cols;
}

TEST_F(WaferMapAcceptance, FirstDieIsTheFirstGoodDieOfTheWalk)
{
    // Catches a first die searched in index order rather than pickup order, and a wafer
    // without good dice answered with anything but 0.
    ComPtr<IDieCarrier> carrier = makeWafer("WF", 3, 2, {1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(carrier);
    WaferMapData map;
    ASSERT_TRUE(map.SetDieCarrier(carrier.get()));
    for (const char* order : {telvaro::kHorizontalLines, telvaro::kHorizontalSnake, telvaro::kVerticalLines,
                              telvaro::kVerticalSnake}) {
        const int32_t last = telvaro::pickupWalk(order, 3, 2).back();
        setParameter(carrier.get(), "Pickup Order", order);
        std::vector<int> codes(6, BIN_CODE_DEFECTIVE_DIE);
        codes[size_t(last)] = BIN_CODE_GOOD_DIE;
        setServerCodes(carrier, codes);
        EXPECT_EQ(map.GetFirstDie(), last) << order;
    }
    setServerCodes(carrier, {1, 0, 1, 0, 1, 0});
    EXPECT_EQ(map.GetFirstDie(), 0);
}

TEST_F(WaferMapAcceptance, SignDiesAsPickedEmptiesOnlyGoodDiceBeforeTheIndex)
{
    // Catches a defective die signed as picked, a die at or after the index touched, and a
    // picked die left in MapBytes or the cells.
    ComPtr<IDieCarrier> carrier = makeWafer("WS", 2, 3, {2, 1, 2, 2, 2, 2}, telvaro::kHorizontalSnake);
    ASSERT_TRUE(carrier);
    ASSERT_TRUE(telvaro::CreateNewFile(carrier.get()));
    WaferMapData map;
    ASSERT_TRUE(map.SetDieCarrier(carrier.get()));
    map.BuildElements();
    ASSERT_TRUE(map.WriteToFileStartIdx());

    map.SignDiesAsPicked(0);  // the walk's first position
    EXPECT_EQ(serverCodes(carrier, 6), (std::vector<int>{2, 1, 2, 2, 2, 2}));

    // Horizontal snake on 2 x 3: 0 1 2 5 4 3; everything before 4.
    map.SignDiesAsPicked(4);
    EXPECT_EQ(serverCodes(carrier, 6), (std::vector<int>{0, 1, 0, 2, 2, 0}));
    EXPECT_EQ(elementCodes(map), (std::vector<int>{0, 1, 0, 2, 2, 0}));
    EXPECT_EQ(std::string(map.MapBytes.begin(), map.MapBytes.begin() + 6), ".1.22.");
    ASSERT_TRUE(map.SaveDataToFile());
    EXPECT_EQ(fileText(mapFile(carrier)), ".1.\r\n22.\r\n");
}

// ---- Perimeter

TEST_F(WaferMapAcceptance, PerimeterStepsGoRoundTheOutline)
{
    // Catches a perimeter step of the wrong table row: clockwise and counter-clockwise round
    // a full 3 x 3 grid, and no step from the only die of a middle row.
    WaferMapData map;
    map.Rows = 3;
    map.Cols = 3;
    map.BuildElements();
    const std::vector<int32_t> clockwise{0, 1, 2, 5, 8, 7, 6, 3, 0};
    for (size_t k = 0; k + 1 < clockwise.size(); ++k) {
        map.SelectedElement = clockwise[k];
        EXPECT_EQ(map.GetNextOnPerimeter(), clockwise[k + 1]) << "after " << clockwise[k];
        map.SelectedElement = clockwise[k + 1];
        EXPECT_EQ(map.GetPrevOnPerimeter(), clockwise[k]) << "before " << clockwise[k + 1];
    }
    map.SelectedElement = 4;
    EXPECT_EQ(map.PlaceInRow(), -1);
    EXPECT_EQ(map.GetNextOnPerimeter(), std::nullopt) << "an inner die";

    for (int32_t i : {3, 5}) map.Elements[size_t(i)].Code = BIN_CODE_NO_DIE;
    map.SelectedElement = 4;
    EXPECT_EQ(map.PlaceInRow(), 2);
    EXPECT_EQ(map.IsExtremeRow(), -1);
    EXPECT_EQ(map.GetNextOnPerimeter(), std::nullopt);
    EXPECT_EQ(map.GetPrevOnPerimeter(), std::nullopt);
    EXPECT_EQ(map.GetDie(0, 1), std::nullopt);
    EXPECT_EQ(map.GetDie(1, 1), 4);
    EXPECT_EQ(map.GetFirstElementInRow(3), std::nullopt);
}

// ---- Die advance

TEST_F(WaferMapAcceptance, AdvanceDieIdxEmptiesTheCellAndChecksIndices)
{
    // Catches an advance that touches the server map, a selection that ignores the special
    // pickup order, and an index from the server used outside the grid.
    ComPtr<IDieCarrier> carrier = makeWafer("WA", 3, 4, std::vector<int>(12, 2));
    ASSERT_TRUE(carrier);
    WaferMapData map;
    ASSERT_TRUE(map.SetDieCarrier(carrier.get()));
    map.BuildElements();
    ASSERT_TRUE(map.AdvanceDieIdx(5, 9, false));
    EXPECT_EQ(map.Elements[5].Code, BIN_CODE_NO_DIE);
    EXPECT_EQ(map.SelectedElement, 5);
    EXPECT_EQ(serverCodes(carrier, 12)[5], BIN_CODE_GOOD_DIE);
    EXPECT_EQ(map.GoodDice(), 11);
    ASSERT_TRUE(map.AdvanceDieIdx(6, 9, true));
    EXPECT_EQ(map.SelectedElement, 9);

    ComPtr<IDieCarrier> small = makeWafer("WB", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(small);
    ASSERT_TRUE(map.SetDieCarrier(small.get()));
    map.BuildElements();
    map.SelectedElement = 2;
    script().expectMessage("in procedure AdvanceDieIdx of User Control ctlWaferMap", MsgAnswer::Ok);
    EXPECT_FALSE(map.AdvanceDieIdx(999, 3, false));
    EXPECT_EQ(map.LastError, "Error 9 (Subscript out of range: die index 999 outside the map of 6 cells) in "
                             "procedure AdvanceDieIdx of User Control ctlWaferMap");
    EXPECT_EQ(elementCodes(map), std::vector<int>(6, 2));
    EXPECT_EQ(map.SelectedElement, 2);
    script().expectMessage("in procedure AdvanceDieIdx of User Control ctlWaferMap", MsgAnswer::Ok);
    EXPECT_FALSE(map.AdvanceDieIdx(1, -1, true));
    EXPECT_EQ(elementCodes(map), std::vector<int>(6, 2));
}

TEST_F(WaferMapAcceptance, SpecialPickupOrderFollowsTheCurrentApplication)
{
    // Catches the special order taken as on without a current application, or from any text
    // but "Enable".
    ComPtr<IAppController> controller;
    ASSERT_EQ(g_Equipment->get_AppController(controller.put()), S_OK);
    ASSERT_TRUE(controller);
    EXPECT_FALSE(telvaro::IsSpecialPickupOrder(controller.get()));
    EXPECT_FALSE(telvaro::IsSpecialPickupOrder(nullptr));
    ASSERT_EQ(g_Bonder->addNewApplication(Bstr("MapApp").get()), S_OK);
    ASSERT_EQ(controller->setCurrentApplication(Bstr("MapApp").get()), S_OK);
    ComPtr<IApplication> application;
    ASSERT_EQ(controller->get_Application(application.put()), S_OK);
    ASSERT_TRUE(application);
    for (const char* value : {"Enable", "Disable"}) {
        setParameter(application.get(), "Special Pickup Order", value);
        EXPECT_EQ(telvaro::IsSpecialPickupOrder(controller.get()), std::string(value) == "Enable") << value;
    }
}

TEST_F(WaferMapAcceptance, StartAndSelectionFollowPickupOrderAndApplication)
{
    // Catches a start die that is not the first good die of the walk, a die preselected
    // without a current application or with the special order on, and start-from mode kept
    // with the special order.
    ComPtr<IDieCarrier> carrier = makeWafer("WT", 2, 3, {1, 0, 2, 2, 2, 2}, telvaro::kVerticalLines);
    ASSERT_TRUE(carrier);
    ComPtr<IAppController> controller;
    ASSERT_EQ(g_Equipment->get_AppController(controller.put()), S_OK);
    WaferMapData map;
    ASSERT_TRUE(map.SetDieCarrier(carrier.get()));
    map.BuildElements();
    // Vertical lines on 2 x 3: 0 3 1 4 2 5; the first good die is 3.
    EXPECT_TRUE(map.PlaceStartAndSelection(controller.get(), 0, 0, true));
    EXPECT_EQ(map.StartElement, 3);
    EXPECT_EQ(map.SelectedElement, std::nullopt) << "no current application";
    EXPECT_FALSE(map.PlaceStartAndSelection(controller.get(), 0, 0, false));
    EXPECT_EQ(map.StartElement, 3) << "start-from mode off keeps the start die";

    ASSERT_EQ(g_Bonder->addNewApplication(Bstr("MapApp").get()), S_OK);
    ASSERT_EQ(controller->setCurrentApplication(Bstr("MapApp").get()), S_OK);
    ComPtr<IApplication> application;
    ASSERT_EQ(controller->get_Application(application.put()), S_OK);
    ASSERT_TRUE(application);
    setParameter(application.get(), "Special Pickup Order", "Enable");
    map.StartElement.reset();
    EXPECT_FALSE(map.PlaceStartAndSelection(controller.get(), 0, 0, true));
    EXPECT_EQ(map.StartElement, std::nullopt);
    EXPECT_EQ(map.SelectedElement, std::nullopt);
    setParameter(application.get(), "Special Pickup Order", "Disable");
    EXPECT_TRUE(map.PlaceStartAndSelection(controller.get(), 0, 0, true));
    EXPECT_EQ(map.SelectedElement, 3);

    // A waffle pack starts where the controller says; without a pickup site that is 0.
    ComPtr<IDieCarrier> waffle = makeCarrier("WQ", "Waffle");
    ASSERT_TRUE(waffle);
    setLong(waffle.get(), "Number of Rows", 2);
    setLong(waffle.get(), "Number of Columns", 2);
    ASSERT_TRUE(map.SetDieCarrier(waffle.get()));
    map.BuildElements();
    EXPECT_TRUE(map.PlaceStartAndSelection(controller.get(), 3, 0, true));
    EXPECT_EQ(map.StartElement, 0);
}

TEST_F(WaferMapAcceptance, CarrierKindsBindWithTheirGridAndCellSize)
{
    // Catches a waffle pack bound without its own grid size or die proportions, a wafer cell
    // not shaped by its pitches, "Save" offered for a wafer that is not the current map, and a
    // carrier kind the map does not know taken as a grid.
    ComPtr<IDieCarrier> waffle = makeCarrier("WP", "Waffle");
    ASSERT_TRUE(waffle);
    setDouble(dieOf("WP").get(), "Width (X Dimension)", 2.0);
    setDouble(dieOf("WP").get(), "Height (Y Dimension)", 1.0);
    setLong(waffle.get(), "Number of Rows", 4);
    setLong(waffle.get(), "Number of Columns", 6);
    WaferMapData map;
    ASSERT_TRUE(map.SetDieCarrier(waffle.get()));
    EXPECT_FALSE(map.IsWafer);
    EXPECT_EQ(map.Rows, 4);
    EXPECT_EQ(map.Cols, 6);
    EXPECT_DOUBLE_EQ(map.CellWidth, 40);
    EXPECT_DOUBLE_EQ(map.CellHeight, 20);
    EXPECT_DOUBLE_EQ(map.ImageWidth(), 246);
    EXPECT_DOUBLE_EQ(map.ImageHeight(), 86);
    EXPECT_FALSE(map.ShowSave);
    map.BuildElements();
    ASSERT_EQ(map.Elements.size(), 24u);
    for (int32_t i = 0; i < 24; ++i) {
        const auto& e = map.Elements[size_t(i)];
        EXPECT_EQ(e.Ind, i);
        EXPECT_EQ(e.row, i / 6);
        EXPECT_EQ(e.col, i % 6);
        EXPECT_EQ(e.Code, BIN_CODE_GOOD_DIE);
        EXPECT_DOUBLE_EQ(e.X1, (i % 6) * 40.0);
        EXPECT_DOUBLE_EQ(e.Y2, (i / 6) * 20.0 + 20);
    }
    EXPECT_EQ(map.GoodDice(), 24);

    ComPtr<IDieCarrier> reel = makeCarrier("RF", "Reel Feeder");
    ASSERT_TRUE(reel);
    setDouble(dieOf("RF").get(), "Width (X Dimension)", 3.0);
    setDouble(dieOf("RF").get(), "Height (Y Dimension)", 2.0);
    ASSERT_TRUE(map.SetDieCarrier(reel.get()));
    EXPECT_EQ(map.Rows, 1);
    EXPECT_EQ(map.Cols, 1);
    EXPECT_DOUBLE_EQ(map.CellWidth, 30);

    ComPtr<IDieCarrier> wafer = makeWafer("WK", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    setDouble(wafer.get(), "X Index", 1.5);
    setDouble(wafer.get(), "Y Index", 1.0);
    for (VARIANT_BOOL current : {VARIANT_FALSE, VARIANT_TRUE}) {
        ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(current), S_OK);
        if (current) {
            for (int i = 0; i < 6; ++i) ASSERT_EQ(waferOf(wafer)->AddWaferElement(i % 3, i / 3, 2), S_OK);
        }
        ASSERT_TRUE(map.SetDieCarrier(wafer.get()));
        EXPECT_TRUE(map.IsWafer);
        EXPECT_EQ(map.Rows, 2);
        EXPECT_EQ(map.Cols, 3);
        EXPECT_DOUBLE_EQ(map.CellWidth, 30);
        EXPECT_EQ(map.ShowSave, current != VARIANT_FALSE);
    }

    ComPtr<IDieCarrier> holder = makeCarrier("WH", "Workholder");
    ASSERT_TRUE(holder);
    DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
    ASSERT_EQ(holder->get_Type(&type), S_OK);
    EXPECT_EQ(type, DIE_CARRIER_WORKHOLDER);
    EXPECT_FALSE(map.SetDieCarrier(holder.get()));
    EXPECT_FALSE(map.CarrierWafer) << "the refused carrier left the wafer bound";
    EXPECT_EQ(map.Rows * map.Cols, 0);
    EXPECT_FALSE(map.SetDieCarrier(nullptr));
    EXPECT_FALSE(map.MapBytesLoaded);
}

}  // namespace
