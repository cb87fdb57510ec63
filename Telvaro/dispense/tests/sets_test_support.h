#pragma once
// What the dispense set, copy and tips-and-pastes tests share: tips, pastes, dice and
// dispense sets made on the real server through the interfaces the program uses, their
// names read back, and the die page's hooks installed for the time of a test.

#include "dispense/dispense_set.h"
#include "dispense/set_lists.h"
#include "shell/custom_msgbox_form.h"
#include "shell/dialog_service.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace setstest {

inline comrt::Bstr bstr(const QString& text) { return comrt::Bstr(text.toStdString()); }

inline comrt::ComPtr<ITip> tip(const QString& name)
{
    comrt::ComPtr<ITip> t;
    EXPECT_EQ(g_Bonder->getTipByName(bstr(name).get(), t.put()), S_OK);
    return t;
}

inline comrt::ComPtr<IPaste> paste(const QString& name)
{
    comrt::ComPtr<IPaste> p;
    EXPECT_EQ(g_Bonder->getPasteByName(bstr(name).get(), p.put()), S_OK);
    return p;
}

inline void makeTips(const QStringList& names)
{
    for (const QString& name : names) {
        comrt::ComPtr<ITip> t;
        ASSERT_EQ(g_Bonder->createTip(bstr(name).get(), t.put()), S_OK);
        ASSERT_TRUE(t) << name.toStdString();
    }
}

inline void makePastes(const QStringList& names)
{
    for (const QString& name : names) {
        comrt::ComPtr<IPaste> p;
        ASSERT_EQ(g_Bonder->createPaste(bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name.toStdString();
    }
}

inline comrt::ComPtr<IDie> die(const QString& name)
{
    comrt::ComPtr<IDie> d;
    EXPECT_EQ(g_Bonder->getDieByName(bstr(name).get(), d.put()), S_OK);
    return d;
}

inline comrt::ComPtr<IDie> makeDie(const QString& name)
{
    EXPECT_EQ(g_Bonder->addNewDie(bstr(name).get()), S_OK);
    comrt::ComPtr<IDie> d = die(name);
    EXPECT_TRUE(d) << name.toStdString();
    return d;
}

// A set of the die with that tip and paste (both made before), renamed when a name is given.
inline comrt::ComPtr<IDispenseSet> makeSet(IDie* d, const QString& tipName, const QString& pasteName,
                                           const QString& name = {})
{
    comrt::ComPtr<IDispenseSet> set;
    EXPECT_EQ(d->createDispenseSet(tip(tipName).get(), paste(pasteName).get(), set.put()), S_OK);
    EXPECT_TRUE(set) << tipName.toStdString() << pasteName.toStdString();
    if (set && !name.isEmpty()) {
        EXPECT_EQ(set->put_Name(bstr(name).get()), S_OK);
        EXPECT_EQ(set->Save(), S_OK);
    }
    return set;
}

inline comrt::ComPtr<IDispenseSet> setOf(IDie* d, const QString& name)
{
    comrt::ComPtr<IDispenseSet> set;
    EXPECT_EQ(d->getDispenseSetByName(bstr(name).get(), set.put()), S_OK);
    return set;
}

// The die's sets as "name:tip/paste" in the server's order.
inline QStringList setsOf(IDie* d)
{
    QStringList shown;
    comrt::ComPtr<ISetEnumeration> sets;
    EXPECT_EQ(d->getAllDispenseSets(sets.put()), S_OK);
    telvaro::forEachItem<IDispenseSet>(sets.get(), [&](IDispenseSet* s) {
        shown << telvaro::nameOf(s) + ":" + telvaro::tipNameOf(s) + "/" + telvaro::pasteNameOf(s);
    });
    return shown;
}

inline QStringList tipNames()
{
    QStringList names;
    comrt::ComPtr<ISetEnumeration> items;
    EXPECT_EQ(g_Bonder->getTips(items.put()), S_OK);
    telvaro::forEachItem<ITip>(items.get(), [&](ITip* t) { names << telvaro::nameOf(t); });
    return names;
}

inline QStringList pasteNames()
{
    QStringList names;
    comrt::ComPtr<ISetEnumeration> items;
    EXPECT_EQ(g_Bonder->getPastes(items.put()), S_OK);
    telvaro::forEachItem<IPaste>(items.get(), [&](IPaste* p) { names << telvaro::nameOf(p); });
    return names;
}

inline QString currentSetName() { return g_CurDispenseSet ? telvaro::nameOf(g_CurDispenseSet.get()) : QString("<none>"); }

// The die page as the editor reaches it: its edited die, its chooser and the count of
// refills of its dispense-set grid. Installed for the object's life.
class DiePage {
public:
    explicit DiePage(comrt::ComPtr<IDie> edited = {}, telvaro::DispenseSetChooser* chooser = nullptr)
        : m_die(std::move(edited)), m_chooser(chooser)
    {
        m_old = telvaro::setDiePageHooks({[this] { return m_die; }, [this] { return m_chooser; },
                                          [this] { ++gridFills; }});
    }
    ~DiePage() { telvaro::setDiePageHooks(std::move(m_old)); }
    DiePage(const DiePage&) = delete;
    DiePage& operator=(const DiePage&) = delete;

    void edit(comrt::ComPtr<IDie> d) { m_die = std::move(d); }
    int gridFills = 0;

private:
    comrt::ComPtr<IDie> m_die;
    telvaro::DispenseSetChooser* m_chooser;
    telvaro::DiePageHooks m_old;
};

// The program's own message boxes (ShowMessage) as the tests answer them: each box is
// recorded as "title: text [buttons]" (line breaks as "\n") and the button of the
// caption is pressed.
//
//   script().expectDialog("frmMessage", boxes.press("OK"));
struct MessageBoxes {
    QStringList shown;
    telvaro::DialogScript::DialogAction press(const QString& caption)
    {
        return [this, caption](QDialog& dialog) {
            auto& form = static_cast<telvaro::MessageForm&>(dialog);
            QStringList buttons;
            for (int i = 0; i < form.buttonCount(); ++i)
                buttons << form.button(i)->text();
            QString text = form.messageLabel()->text();
            text.remove(QChar('\r'));
            shown << form.windowTitle() + ": " + text + " [" + buttons.join("|") + "]";
            for (int i = 0; i < form.buttonCount(); ++i)
                if (form.button(i)->text() == caption) form.button(i)->click();
            return int(QDialog::Accepted);
        };
    }
};

inline std::string s(const QString& text) { return text.toStdString(); }
inline std::string joined(const QStringList& list) { return list.join(",").toStdString(); }

}  // namespace setstest
