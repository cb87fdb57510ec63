// Acceptance of the vision data exchange: a controller's entries into an XML document and
// back, with the model files beside the document, and documents that must change nothing.
// With QUIVRA_UPDATE_GOLDEN set the golden test writes its file instead of comparing.

#include "engine/db/vision.h"
#include "engine/model/tests/recipe_fixture.h"
#include "odb/storage.h"
#include "win/paths.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace modeltest {
namespace {

constexpr const char* kAlign = "1st Cam Align";
constexpr const char* kPreBond = "Pre bond align";
constexpr const char* kUlc = "3rd Cam Align";

class VisionAcceptanceXml : public RecipeTest {
protected:
    void SetUp() override
    {
        RecipeTest::SetUp();
        if (HasFatalFailure())
            return;
        m_exchange = m_root / "exchange";
        fs::create_directories(m_exchange);
    }
    void TearDown() override
    {
        release(m_source);
        release(m_target);
        RecipeTest::TearDown();
    }

    // A controller in the database with the three entries: "1st Cam Align" on its 4-point
    // configuration, "Pre bond align" on its 2-point one, "3rd Cam Align" on a 1-point
    // one. With values set, every number and parameter differs from the defaults and
    // between points (seeds from firstSeed on), and each point has a model file.
    Vision* newController(bool withValues, int firstSeed = 1)
    {
        auto* vision = new Vision;
        vision->Remember();
        EXPECT_EQ(vision->Assign(m_base), 0);
        struct Shape {
            const char* name;
            std::vector<std::pair<int32_t, const char*>> configurations;
            const char* active;
        };
        const Shape shapes[] = {
            {kAlign, {{2, "1p"}, {4, "2p"}}, "2p"},
            {kPreBond, {{2, "1p"}, {4, "2p"}}, "1p"},
            {kUlc, {{withValues ? 1 : 3, "one"}, {2, "1p"}}, "one"},
        };
        int seed = firstSeed;
        for (const Shape& shape : shapes) {
            auto* entry = new VisionDataEntry(shape.name);
            vision->addDataEntry(entry);
            for (const auto& [count, name] : shape.configurations)
                entry->addConfiguration(count, name);
            if (!withValues)
                continue;
            EXPECT_TRUE(entry->setActiveConfiguration(shape.active));
            for (uint32_t i = 0; i < 4; ++i, ++seed) {
                EP* ep = pointAt(*entry, i);
                fill(*ep, seed);
                teach(*ep, std::string("model of ") + shape.name + " " + std::to_string(i) +
                               (firstSeed == 1 ? "" : " (old)"));
                ep->Forget();
            }
        }
        EXPECT_EQ(vision->Store(3), 0);
        return vision;
    }

    static void fill(EP& ep, int seed)
    {
        const double s = seed;
        ep.setMagnification(seed % 2);
        double* doubles[] = {&ep.m_verticalIllumination, &ep.m_obliqueIllumination, &ep.m_focus,
                             &ep.m_xOffset,              &ep.m_yOffset,             &ep.m_tOffset,
                             &ep.m_originalBlobX,        &ep.m_originalBlobY,       &ep.m_originalBlobT,
                             &ep.m_minInkDotArea,        &ep.m_minSMDArea,          &ep.m_minSMDPerimeter};
        for (int k = 0; k < 12; ++k)
            *doubles[k] = s * 10 + k + 0.1 * (k + 1) - (k == 4 ? 1e-7 : 0);
        ep.m_gain = 300 + seed;
        ep.m_shutter = 4000 + seed;
        ep.m_contrastLow = seed;
        ep.m_contrastHigh = 200 + seed;
        VisionWindow w;
        w.m_left = seed;
        w.m_top = seed + 1;
        w.m_right = seed + 100;
        w.m_bottom = seed + 80;
        ep.setSearchWindow(w);
        w.m_right = seed + 40;
        ep.setTeachWindow(w);
        ep.setAlgorithm(1 + seed % 5);
        Parameter* p = ep.getParams().getPar("Minimum Confidence");
        ASSERT_NE(p, nullptr);
        p->setValString(std::to_string(50 + seed));
        p->Forget();
        ep.setIgnoreRotation(seed % 2 == 0);
    }

    // Every field of the point the exchange carries, and its model file's content.
    static std::string describe(EP& ep)
    {
        std::ostringstream out;
        out.precision(17);
        out << ep.getName().str() << " mag " << ep.getMagnification();
        for (double v : {ep.m_verticalIllumination, ep.m_obliqueIllumination, ep.m_focus, ep.m_xOffset,
                         ep.m_yOffset, ep.m_tOffset, ep.m_originalBlobX, ep.m_originalBlobY, ep.m_originalBlobT,
                         ep.m_minInkDotArea, ep.m_minSMDArea, ep.m_minSMDPerimeter})
            out << ' ' << v;
        out << " gain " << ep.m_gain << " shutter " << ep.m_shutter << " contrast " << ep.m_contrastLow << ".."
            << ep.m_contrastHigh;
        VisionWindow w;
        ep.getSearchWindow(w);
        out << " search " << w.m_left << ',' << w.m_top << ',' << w.m_right << ',' << w.m_bottom;
        ep.getTeachWindow(w);
        out << " teach " << w.m_left << ',' << w.m_top << ',' << w.m_right << ',' << w.m_bottom;
        for (uint32_t i = 0; i < ep.getParams().Count(); ++i) {
            Parameter* p = ep.getParams().Item(i);
            out << " [" << p->getName().str() << '=' << p->getValString().str() << ']';
            p->Forget();
        }
        out << " model \"" << readFile(ep.modelFilePath()) << '"';
        return out.str();
    }

    // The entry's active index, its configurations and its points (all four), as text.
    static std::string describe(Vision& vision, const char* name)
    {
        VisionDataEntry* entry = vision.getDataEntry(name);
        if (!entry)
            return "none";
        std::string text = "active " + std::to_string(entry->getActiveConfigIdx());
        for (int32_t j = 0; j < entry->getConfigurationCount(); ++j) {
            VFuncConfig* c = entry->getConfiguration(j);
            text += " " + c->getName().str() + ":" + std::to_string(c->getEpCount());
            c->Forget();
        }
        for (uint32_t i = 0; i < 4; ++i) {
            EP* ep = pointAt(*entry, i);
            text += "\n  " + describe(*ep);
            ep->Forget();
        }
        entry->Forget();
        return text;
    }
    static std::string describe(Vision& vision)
    {
        std::string text;
        for (const char* name : {kAlign, kPreBond, kUlc})
            text += std::string(name) + ": " + describe(vision, name) + "\n";
        return text;
    }

    // The source exported below an "Exchange" element, model files into the exchange folder.
    void exportSource(pugi::xml_document& doc)
    {
        pugi::xml_node root = doc.append_child("Exchange");
        std::string why;
        ASSERT_EQ(m_source->exportToXML(root, folderText(), &why), 1) << why;
    }
    std::string folderText() const { return m_exchange.string() + "/"; }

    static std::string text(const pugi::xml_document& doc)
    {
        std::ostringstream out;
        doc.save(out, "  ");
        return out.str();
    }

    // The first eye point of the named entry, and an attribute of it.
    static pugi::xml_node firstEyePoint(pugi::xml_document& doc, const char* entry)
    {
        pugi::xml_node e = doc.child("Exchange").child("VisionData").find_child_by_attribute("VisFunName", entry);
        return e.child("EyePoints").child("EyePoint");
    }
    static pugi::xml_attribute eyePointAttr(pugi::xml_document& doc, const char* entry, const char* name)
    {
        return firstEyePoint(doc, entry).attribute(name);
    }

    fs::path m_exchange;
    Vision* m_source = nullptr;
    Vision* m_target = nullptr;
};

// Fault caught: a change of the element layout, the attribute order, the number text or
// the eye points written (a one-point configuration writes one "EyePoint").
TEST_F(VisionAcceptanceXml, TheExportMatchesTheGoldenFile)
{
    m_source = newController(true);
    pugi::xml_document doc;
    exportSource(doc);
    std::string bytes = text(doc);
    // The model paths name this test's data root.
    const std::string root = win::dataRoot().string();
    for (size_t at = bytes.find(root); at != std::string::npos; at = bytes.find(root, at))
        bytes.replace(at, root.size(), "<data root>");

    pugi::xml_node data = doc.child("Exchange").child("VisionData");
    EXPECT_EQ(std::distance(data.children("VisionDataEntry").begin(), data.children("VisionDataEntry").end()), 3);
    const auto points = data.find_child_by_attribute("VisFunName", kUlc).child("EyePoints").children("EyePoint");
    EXPECT_EQ(std::distance(points.begin(), points.end()), 1);

    if (std::getenv("QUIVRA_UPDATE_GOLDEN")) {
        std::ofstream(VISION_GOLDEN, std::ios::binary) << bytes;
        GTEST_SKIP() << "golden file written: " << VISION_GOLDEN;
    }
    EXPECT_EQ(bytes, readFile(VISION_GOLDEN)) << "compare with " << VISION_GOLDEN;
}

// Fault caught: a field, parameter, configuration count or model file lost or mixed up
// on the way through the document; "Pre bond align" taken from the document; the import
// not stored.
TEST_F(VisionAcceptanceXml, AnImportIntoAFreshControllerEqualsTheSource)
{
    m_source = newController(true);
    m_target = newController(false);
    pugi::xml_document doc;
    exportSource(doc);
    const std::string preBondBefore = describe(*m_target, kPreBond);
    ASSERT_NE(describe(*m_target, kAlign), describe(*m_source, kAlign));

    std::string why;
    ASSERT_EQ(m_target->importFromXML(doc.child("Exchange"), folderText(), &why), 1) << why;
    const int64_t oid = m_target->GetID();
    release(m_target);
    m_target = nullptr;
    release(m_source);
    m_source = nullptr;
    reopen();
    m_target = load<Vision>(oid);
    ASSERT_NE(m_target, nullptr);

    EXPECT_EQ(describe(*m_target, kPreBond), preBondBefore);
    // The points the source's active configurations use; the unused ones keep theirs.
    VisionDataEntry* align = m_target->getDataEntry(kAlign);
    ASSERT_NE(align, nullptr);
    EXPECT_EQ(align->getActiveConfigIdx(), 1);
    align->Forget();
    VisionDataEntry* ulc = m_target->getDataEntry(kUlc);
    ASSERT_NE(ulc, nullptr);
    VFuncConfig* one = ulc->getConfiguration(0);
    EXPECT_EQ(one->getEpCount(), 1);
    one->Forget();
    ulc->Forget();

    // The target read back exports what the source did, but for "Pre bond align" and the
    // model paths (each names its own controller's files).
    pugi::xml_document again;
    ASSERT_EQ(m_target->exportToXML(again.append_child("Exchange"), (m_root / "second").string() + "/", &why), 1)
        << why;
    for (pugi::xml_document* d : {&doc, &again}) {
        pugi::xml_node data = d->child("Exchange").child("VisionData");
        data.remove_child(data.find_child_by_attribute("VisFunName", kPreBond));
        for (pugi::xpath_node n : d->select_nodes("//EyePoint"))
            n.node().attribute("FileName").set_value("");
    }
    EXPECT_EQ(text(again), text(doc));
    // The model files came along.
    VisionDataEntry* alignAgain = m_target->getDataEntry(kAlign);
    for (uint32_t i = 0; i < 4; ++i) {
        EP* ep = pointAt(*alignAgain, i);
        EXPECT_EQ(readFile(ep->modelFilePath()), "model of 1st Cam Align " + std::to_string(i));
        ep->Forget();
    }
    alignAgain->Forget();
    VisionDataEntry* ulcAgain = m_target->getDataEntry(kUlc);
    EP* first = pointAt(*ulcAgain, 0);
    EXPECT_EQ(readFile(first->modelFilePath()), "model of 3rd Cam Align 0");
    first->Forget();
    ulcAgain->Forget();
}

// Fault caught: a bad document that changes some fields or files before the fault is met,
// or that is taken silently. Each row spoils one item of an otherwise good document whose
// first entry would shrink the target's active configuration (and delete model files).
TEST_F(VisionAcceptanceXml, ARefusedDocumentChangesNothing)
{
    m_source = newController(true);
    m_target = newController(true, 50);
    struct Row {
        const char* name;
        std::function<void(pugi::xml_document&)> spoil;
        const char* reason;
    };
    auto setUlcAttr = [](const char* attr, const char* value) {
        return [attr, value](pugi::xml_document& d) { eyePointAttr(d, kUlc, attr).set_value(value); };
    };
    const Row rows[] = {
        {"climbing model name", setUlcAttr("FileName", "..\\..\\x.mmo"), "climbs"},
        {"model outside any folder", setUlcAttr("FileName", "/etc/x"), "names no model file"},
        {"control character in the model name", setUlcAttr("FileName", "/data/ab\x01" "c.mmo"), "control"},
        {"unknown entry",
         [](pugi::xml_document& d) {
             d.child("Exchange").child("VisionData").find_child_by_attribute("VisFunName", kUlc)
                 .attribute("VisFunName").set_value("No such entry");
         },
         "no such entry"},
        {"gain not a number", setUlcAttr("Gain", "abc"), "not an integer"},
        {"number with trailing text", setUlcAttr("Focus", "12.5mm"), "not a number"},
        {"attributes out of order",
         [](pugi::xml_document& d) { eyePointAttr(d, kUlc, "Shutter").set_name("Gain2"); }, "expected"},
        {"unknown parameter",
         [](pugi::xml_document& d) {
             pugi::xml_node list = firstEyePoint(d, kUlc).child("GeneralParList");
             list.first_child().attribute("ParName").set_value("No such parameter");
         },
         "no parameter"},
        {"eye point missing",
         [](pugi::xml_document& d) {
             pugi::xml_node ep = firstEyePoint(d, kUlc);
             ep.parent().remove_child(ep);
         },
         "eye points of its active configuration"},
        {"configuration index out of range",
         [](pugi::xml_document& d) {
             d.child("Exchange").child("VisionData").find_child_by_attribute("VisFunName", kUlc)
                 .attribute("ActiveConfigIdx").set_value("2");
         },
         "configurations"},
    };
    const std::string before = describe(*m_target);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pugi::xml_document doc;
        exportSource(doc);
        // The first entry would move the target to its 2-point configuration.
        doc.child("Exchange").child("VisionData").find_child_by_attribute("VisFunName", kAlign)
            .attribute("ActiveConfigIdx").set_value("0");
        row.spoil(doc);
        std::string why;
        EXPECT_EQ(m_target->importFromXML(doc.child("Exchange"), folderText(), &why), 0);
        EXPECT_NE(why.find(row.reason), std::string::npos) << why;
        EXPECT_EQ(describe(*m_target), before);
    }
    // The same document unspoilt is taken: the rows above failed for their fault alone.
    pugi::xml_document doc;
    exportSource(doc);
    doc.child("Exchange").child("VisionData").find_child_by_attribute("VisFunName", kAlign)
        .attribute("ActiveConfigIdx").set_value("0");
    std::string why;
    EXPECT_EQ(m_target->importFromXML(doc.child("Exchange"), folderText(), &why), 1) << why;
    EXPECT_NE(describe(*m_target), before);
}

// Fault caught: a magnification other than "0" taken as a high magnification of its own
// value; a document without entries refused or not stored.
TEST_F(VisionAcceptanceXml, MagnificationTwoIsHighAndAnEmptyDocumentStillStores)
{
    m_source = newController(true);
    m_target = newController(false);
    pugi::xml_document doc;
    exportSource(doc);
    eyePointAttr(doc, kAlign, "Magnification").set_value("2");
    std::string why;
    ASSERT_EQ(m_target->importFromXML(doc.child("Exchange"), folderText(), &why), 1) << why;
    VisionDataEntry* entry = m_target->getDataEntry(kAlign);
    EP* ep = pointAt(*entry, 0);
    EXPECT_EQ(ep->getMagnification(), 1);

    // An unsaved change, then a document with no entries: the store writes it.
    ep->m_gain = 777;
    ep->MarkModified();
    ep->Forget();
    entry->Forget();
    pugi::xml_document empty;
    empty.append_child("Exchange").append_child("VisionData");
    ASSERT_EQ(m_target->importFromXML(empty.child("Exchange"), folderText(), &why), 1) << why;
    const int64_t oid = m_target->GetID();
    release(m_target);
    m_target = nullptr;
    release(m_source);
    m_source = nullptr;
    reopen();
    m_target = load<Vision>(oid);
    ASSERT_NE(m_target, nullptr);
    entry = m_target->getDataEntry(kAlign);
    ep = pointAt(*entry, 0);
    EXPECT_EQ(ep->m_gain, 777);
    ep->Forget();
    entry->Forget();

    // No "VisionData" at all is refused.
    pugi::xml_document none;
    none.append_child("Exchange");
    why.clear();
    EXPECT_EQ(m_target->importFromXML(none.child("Exchange"), folderText(), &why), 0);
    EXPECT_NE(why.find("VisionData"), std::string::npos) << why;
}

// Fault caught: model files of an exchange written outside the folder named, or a
// relative folder taken from the process's working folder instead of the data root.
TEST_F(VisionAcceptanceXml, ExchangeFilesLieWhereTheFolderTextSays)
{
    const fs::path root = win::dataRoot();
    struct Row {
        const char* folder;
        const char* name;
        std::string expected;
    };
    const Row rows[] = {
        {"0", "a.mmo", (root / "0a.mmo").string()},
        {"/x/y/", "a.mmo", "/x/y/a.mmo"},
        {"/x/y", "a.mmo", "/x/ya.mmo"},
        {"C:\\export\\", "a.mmo", (root / "export" / "a.mmo").string()},
        {"C:\\export\\pre", "a.mmo", (root / "export" / "prea.mmo").string()},
        {"", "..", ""},
        {"0", "a\x01.mmo", ""},
        {"C:\\..\\", "a.mmo", ""},
        {"/x/", "a/b.mmo", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.folder) + " + " + row.name);
        EXPECT_EQ(vision_data::exchangeFilePath(row.folder, row.name), row.expected);
    }

    // Folder "0", as the up-looking camera's set-up passes it: the files land in the data
    // root under names that begin with "0".
    m_source = newController(true);
    pugi::xml_document doc;
    std::string why;
    ASSERT_EQ(m_source->exportToXML(doc.append_child("Setup"), "0", &why), 1) << why;
    VisionDataEntry* entry = m_source->getDataEntry(kUlc);
    EP* ep = pointAt(*entry, 0);
    const fs::path copied = root / ("0" + fs::path(ep->modelFilePath()).filename().string());
    EXPECT_EQ(readFile(copied), "model of 3rd Cam Align 0");
    // A second export overwrites the copy.
    std::ofstream(ep->modelFilePath(), std::ios::binary) << "retaught";
    ASSERT_EQ(m_source->exportToXML(doc.child("Setup").append_child("Again"), "0", &why), 1) << why;
    EXPECT_EQ(readFile(copied), "retaught");
    ep->Forget();
    entry->Forget();

    // A document holds one top element: no second one beside "Setup".
    EXPECT_EQ(m_source->exportToXML(doc, "0", &why), 0);
}

class FirstHalfRepairAcceptanceVisionXml : public VisionAcceptanceXml {};

// Fault caught: values the device definitions' import would refuse taken by the vision
// data exchange: any magnification text read as high, areas below 0 or beyond a picture,
// windows whose left lies beyond their right or far off the picture. Each document is
// refused naming the value; the target's export is as before and nothing is stored. The
// edges of each range are taken.
TEST_F(FirstHalfRepairAcceptanceVisionXml, ValuesOutsideTheirKindsRangeAreRefusedAndChangeNothing)
{
    m_source = newController(true);
    m_target = newController(true, 50);
    auto set = [](const char* element, const char* attr, const char* value) {
        return [element, attr, value](pugi::xml_document& d) {
            pugi::xml_node ep = firstEyePoint(d, kUlc);
            pugi::xml_attribute a = (*element ? ep.child(element) : ep).attribute(attr);
            ASSERT_TRUE(a) << attr;
            a.set_value(value);
        };
    };
    struct Row {
        const char* name;
        std::function<void(pugi::xml_document&)> spoil;
        const char* reason;
    };
    const Row rows[] = {
        {"magnification as a word", set("", "Magnification", "high"), "Magnification \"high\" is not an integer"},
        {"magnification empty", set("", "Magnification", ""), "Magnification \"\" is not an integer"},
        {"magnification with a fraction", set("", "Magnification", "1.5"), "is not an integer"},
        {"ink-dot area negative", set("", "MinInkDotArea", "-1"), "MinInkDotArea -1 is outside 0..268435456 pixels"},
        {"SMD area beyond any picture", set("", "MinSMDArea", "1e300"), "MinSMDArea 1e+300 is outside"},
        {"SMD perimeter negative", set("", "MinSMDPerimeter", "-0.5"), "MinSMDPerimeter -0.5"},
        {"search left beyond right", set("SearchWindow", "Left", "500"), "SearchWindow: Left 500 lies beyond Right"},
        {"teach top below bottom", set("TeachWindow", "Top", "900"), "TeachWindow: Top 900 lies below Bottom"},
        {"search far left of the picture", set("SearchWindow", "Left", "-100000"),
         "SearchWindow Left -100000 is outside 0..16383 pixels"},
        {"search right endless", set("SearchWindow", "Right", "2147483647"), "SearchWindow Right 2147483647"},
    };
    std::string why;
    pugi::xml_document before;
    ASSERT_EQ(m_target->exportToXML(before.append_child("Exchange"), (m_root / "before").string() + "/", &why), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pugi::xml_document doc;
        exportSource(doc);
        row.spoil(doc);
        odb::testhooks::resetLastWritten();
        why.clear();
        EXPECT_EQ(m_target->importFromXML(doc.child("Exchange"), folderText(), &why), 0);
        EXPECT_NE(why.find(row.reason), std::string::npos) << why;
        EXPECT_TRUE(odb::testhooks::lastWritten().empty()) << "the refused import stored something";
        pugi::xml_document after;
        ASSERT_EQ(m_target->exportToXML(after.append_child("Exchange"), (m_root / "after").string() + "/", &why), 1);
        EXPECT_EQ(text(after), text(before));
    }

    // The edges of each range are taken.
    pugi::xml_document doc;
    exportSource(doc);
    for (auto edge : {set("", "Magnification", "0"), set("", "MinInkDotArea", "0"),
                      set("", "MinSMDArea", "268435456"), set("SearchWindow", "Left", "0"),
                      set("SearchWindow", "Right", "16383"), set("TeachWindow", "Top", "81"),
                      set("TeachWindow", "Bottom", "81")})
        edge(doc);
    EXPECT_EQ(m_target->importFromXML(doc.child("Exchange"), folderText(), &why), 1) << why;
    VisionDataEntry* entry = m_target->getDataEntry(kUlc);
    ASSERT_NE(entry, nullptr);
    EP* ep = pointAt(*entry, 0);
    VisionWindow w;
    ep->getSearchWindow(w);
    EXPECT_EQ(w.m_right, 16383);
    EXPECT_EQ(ep->m_minSMDArea, 268435456.0);
    ep->Forget();
    entry->Forget();
}

}  // namespace
}  // namespace modeltest
