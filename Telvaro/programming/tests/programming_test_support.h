#pragma once
// What the programming library's tests share: the page places filled with recording
// modules and their call log emptied, a stand-in for the screen that holds a select dialog
// (it only counts DeinitializeControls), a work area that records the screens' member
// calls, and server helpers.

#include "pages/page_module.h"
#include "programming/select_dlg.h"
#include "shell/globals.h"
#include "shell/work_area.h"
#include "test_kit.h"

#include "comrt/variant.h"

#include <QStringList>

#include <string>
#include <vector>

namespace programmingtest {

// Empty recording places for each test.
inline void freshRecordingPages()
{
    telvaro::pagePlaces().clear();
    telvaro::pageCallLog().clear();
    telvaro::installRecordingPages();
}

inline telvaro::RecordingPageModule& recordingPage(telvaro::SelCreateObjectType kind)
{
    return static_cast<telvaro::RecordingPageModule&>(*telvaro::pagePlaces().module(kind));
}

inline QStringList pageCalls()
{
    return telvaro::pageCallLog().calls();
}

// The screen's part in the select dialog: the pages it was asked to empty.
struct ScreenStandIn final : telvaro::SelectDlgHost {
    void DeinitializeControls(int32_t page) override { deinitialized.push_back(page); }
    std::vector<int32_t> deinitialized;
};

// The main window's work area, recording what the program asks of its screens.
struct RecordingWorkArea final : telvaro::WorkAreaHost {
    RecordingWorkArea() { telvaro::setWorkAreaHost(this); }
    ~RecordingWorkArea() { telvaro::setWorkAreaHost(nullptr); }
    void setScreenVisible(std::string_view, bool) override {}
    void moveScreen(std::string_view, double, double, double, double) override {}
    double workAreaWidth() override { return 15000; }
    double workAreaHeight() override { return 12000; }
    void setWorkAreaWidth(double) override {}
    void callScreen(std::string_view screen, std::string_view member, std::string_view) override
    {
        calls << QString::fromUtf8(screen.data(), qsizetype(screen.size())) + QLatin1Char('.') +
                     QString::fromUtf8(member.data(), qsizetype(member.size()));
    }
    bool sceneLoaded() override { return true; }
    void armLoad3D() override {}
    void setWizardText(std::string_view) override {}
    QStringList calls;
};

inline void setBonderParameter(const char* name, const char* value)
{
    comrt::ComPtr<IParams> list;
    ASSERT_EQ(g_Bonder->get_GeneralParList(list.put()), S_OK);
    comrt::ComPtr<IParameter> p;
    ASSERT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK) << name;
    ASSERT_TRUE(p) << name;
    ASSERT_EQ(p->put_Val(comrt::Bstr(value).get()), S_OK);
}

inline void addMultiCell(const char* name)
{
    ASSERT_EQ(g_Bonder->addNewMultiCell(comrt::Bstr(name).get()), S_OK);
}

inline void addSingleCell(const char* name)
{
    ASSERT_EQ(g_Bonder->addNewSingleCell(comrt::Bstr(name).get()), S_OK);
}

}  // namespace programmingtest
