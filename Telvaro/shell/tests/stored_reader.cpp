/*
 * Carries what the server stored from a second run of this test program back to the test that
 * asked. The asking half passes the data root and an output path through two environment
 * variables, runs the named reader test and parses the file it leaves. The reading half is a
 * fixture that starts the server on that root, collects pairs and writes them out in TearDown.
 */
#include "stored_reader.h"

#include "shell/globals.h"

#include "engine/testing/child_process.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QString>

#include <cstdlib>
#include <fstream>

namespace telvarotest {

namespace {

constexpr const char* kRootVariable = "TELVARO_STORED_ROOT";
constexpr const char* kOutVariable = "TELVARO_STORED_OUT";

std::string utf8(BSTR value)
{
    return QString::fromStdU16String(std::u16string(comrt::view(value))).toStdString();
}

// One value a line: the key, a tab, the value with its line breaks written as "\n".
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The backslash is doubled as well, so a stored backslash followed by n does not come back
        // as a line break.
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

StoredValues readInSecondProcess(const std::string& reader, const std::filesystem::path& root)
{
    const std::filesystem::path out = root.parent_path() / (root.filename().string() + ".stored.txt");
    // A file left by an earlier run is removed first, so one found afterwards was written by this
    // child.
    std::filesystem::remove(out);
    const engine::test::ChildExit child = engine::test::runThisProgram(
        reader, {std::string(kRootVariable) + "=" + root.string(), std::string(kOutVariable) + "=" + out.string()});
    if (!child.succeeded()) {
        ADD_FAILURE() << "the reading process " << reader << " failed: " << child.describe();
        return {};
    }
    std::ifstream in(out);
    if (!in) {
        ADD_FAILURE() << "the reading process " << reader << " read nothing (no such test?)";
        return {};
    }
    StoredValues values;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        // Only the first tab separates, so a value may hold tabs but a key must not.
        if (tab != std::string::npos) values[line.substr(0, tab)] = unescaped(line.substr(tab + 1));
    }
    std::filesystem::remove(out);
    return values;
}

void StoredReader::SetUp()
{
    const char* root = std::getenv(kRootVariable);
    const char* out = std::getenv(kOutVariable);
    if (!root || !out) GTEST_SKIP() << "runs only as the second process of a test";
    // A skipped SetUp leaves m_out empty, which tells TearDown that there is nothing to write or
    // end.
    m_out = out;
    TelvaroTest::SetUp();
    qputenv("QUIVRA_ROOT", root);
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    ASSERT_EQ(g_Bonder->get_Head(g_BHead.put()), S_OK);
    ASSERT_EQ(g_Equipment->get_AppController(g_AppController.put()), S_OK);
}

void StoredReader::TearDown()
{
    if (m_out.empty()) return;
    {
        // The inner scope closes the file before the server is ended.
        std::ofstream file(m_out);
        for (const auto& [key, value] : m_values) file << key << '\t' << escaped(value) << '\n';
    }
    TelvaroTest::TearDown();
}

void StoredReader::recordList(const std::string& prefix, IParams* list)
{
    ASSERT_NE(list, nullptr) << prefix;
    int32_t count = 0;
    ASSERT_EQ(list->Count(&count), S_OK) << prefix;
    // Entries that are not objects, or not parameters, are passed over. Of two parameters with the
    // same name, the later value stays.
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        ASSERT_EQ(list->Item(i, item.put()), S_OK) << prefix;
        if (item.get()->vt != VT_DISPATCH && item.get()->vt != VT_UNKNOWN) continue;
        auto p = comrt::queryInterface<IParameter>(item.get()->punkVal);
        if (!p) continue;
        comrt::Bstr name, value;
        ASSERT_EQ(p->get_Name(name.put()), S_OK);
        ASSERT_EQ(p->get_Val(value.put()), S_OK);
        record(prefix + "/" + utf8(name.get()), utf8(value.get()));
    }
}

}  // namespace telvarotest
