#pragma once
// The page modules on the standard machine's server started in the test's process, with a
// real programming screen (its grids, select dialogs, caption labels and site panels) and
// the page editors in their places. Server helpers for the objects the pages edit.

#include "pages/fg_carrier.h"
#include "pages/fg_mcell.h"
#include "pages/page_editors.h"
#include "programming/programming_form.h"
#include "shell/globals.h"
#include "test_kit.h"

#include "comrt/variant.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace pagestest {

inline comrt::Bstr bstr(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}

class PageTest : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        m_screen = std::make_unique<telvaro::ctlProgramming>();
        telvaro::installPageEditors();
    }
    void TearDown() override
    {
        telvaro::mdlFGMCell::dropServerObjects();
        telvaro::mdlFGCarrier::dropServerObjects();
        m_screen.reset();
        TelvaroServerTest::TearDown();
    }

    telvaro::ctlProgramming& screen() { return *m_screen; }

    static QString nameOf(auto* object)
    {
        comrt::Bstr name;
        EXPECT_EQ(object->get_Name(name.put()), S_OK);
        return QString::fromStdString(name.utf8());
    }
    static QString text(const comrt::Bstr& b) { return QString::fromStdString(b.utf8()); }

    // The parameter's value in a list, as the list shows it.
    static QString parameter(IParams* list, const char* name)
    {
        comrt::ComPtr<IParameter> p;
        EXPECT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK) << name;
        if (!p) return QStringLiteral("<missing>");
        comrt::Bstr value;
        EXPECT_EQ(p->get_Val(value.put()), S_OK);
        return text(value);
    }
    static void setParameter(IParams* list, const char* name, const QString& value)
    {
        comrt::ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK) << name;
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(bstr(value).get()), S_OK);
    }

    std::unique_ptr<telvaro::ctlProgramming> m_screen;
};

}  // namespace pagestest
