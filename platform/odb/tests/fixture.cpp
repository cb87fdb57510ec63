/*
 * Registers the stored fields of the test classes and surrounds each test with a database of its
 * own. SetUp makes the root folder, redirects the log, starts the library, then creates and opens
 * the database; TearDown undoes this in reverse. Lines gathered in m_log are printed only on
 * failure.
 */
#include "fixture.h"

#include "win/paths.h"
#include <filesystem>

namespace odbtest {

// Process-wide counts that SetUp does not reset: a test zeroes them or compares with an earlier
// value.
std::atomic<int> Leaf::activations{0};
std::atomic<int> Holder::activations{0};
std::atomic<int> Leaf::destroyed{0};
std::atomic<int> Leaf::preDeletes{0};
std::vector<std::string> Holder::seenAtActivate;

PT_REGISTER_CLASS(Leaf, PtObject, 901, 1)
    .Extent()
    .String(&Leaf::m_name)
    .Int(&Leaf::m_kind)
    .Double(&Leaf::m_value);

PT_REGISTER_CLASS(LeafList, PtObject, 903, 0)
    .Int(&LeafList::m_count)
    .Set(&LeafList::m_leaves);

PT_REGISTER_CLASS(Holder, PtObject, 904, 0)
    .Extent()
    .String(&Holder::m_name)
    .Embedded(&Holder::m_list)
    .Set(&Holder::m_set)
    .Ref(&Holder::m_ref)
    .OnDemand(&Holder::m_onDemand)
    .Ref(&Holder::m_peer);

PT_REGISTER_CLASS(Owner, PtObject, 909, 0)
    .OwnedRef(&Owner::m_part)
    .Ref(&Owner::m_used);

PT_REGISTER_CLASS(BigLeaf, Leaf, 906, 0)
    .Doubles(&BigLeaf::m_samples)
    .Bytes(&BigLeaf::m_blob)
    .Flag(&BigLeaf::m_on);

PT_REGISTER_CLASS(Other, PtObject, 907, 0)
    .Int(&Other::m_x);

void DbFixture::SetUp()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "odbtest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real path from here on.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_root = tmpl;
    setenv("QUIVRA_ROOT", tmpl.c_str(), 1);
    m_oldSink = odb::setLogSink([this](const std::string& line) { m_log.push_back(line); });
    ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
    InitPOETThread();
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "TestDB"), 0);
    m_base = open();
    ASSERT_NE(m_base, nullptr);
}

void DbFixture::TearDown()
{
    PtRoot::UngetBase(m_base);
    DeinitPOETThread();
    DeinitPOET();
    // Restored after shutdown, so lines logged there still reach m_log, but before the fixture
    // captured by the sink is gone.
    odb::setLogSink(m_oldSink);
    if (HasFailure()) {
        for (const std::string& line : m_log)
            std::cerr << "log: " << line << '\n';
        std::cerr << "test data kept in " << m_root << '\n';
    } else {
        // With an error_code, a failed removal does not throw.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
}

PtBase* DbFixture::open(const char* name)
{
    PtBase* base = nullptr;
    int rc = PtRoot::GetBase("LOCAL", name, base);
    EXPECT_EQ(rc, 0) << name;
    return base;
}

void DbFixture::reopen()
{
    // Given back first, so that open() does not merely add a second hold.
    PtRoot::UngetBase(m_base);
    m_base = open();
}

std::filesystem::path DbFixture::folder(const char* name) const
{
    return m_root / "Quivra" / name;
}

}  // namespace odbtest
