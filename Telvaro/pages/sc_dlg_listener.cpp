/*
 * Routes a select dialog's actions to the page module of the listener's object kind. The module is
 * looked up in the shared places on every call, so a newly installed one takes effect at once, and
 * a kind without a module is passed over quietly. Removing a list runs through the same single
 * removal, once per chosen name.
 */
#include "pages/sc_dlg_listener.h"

#include "exchange/select_dir_form.h"
#include "pages/page_module.h"
#include "shell/custom_msgbox_form.h"
#include "shell/dialog_service.h"
#include "shell/work_area.h"

#include <QPointer>

namespace telvaro {

namespace {

// Empties itself when the widget is destroyed, so the dialogs then open without an owner instead
// of using a dead pointer.
QPointer<QWidget> g_messageOwner;

// Message-box style 36: Yes and No with the question icon; answer 6: Yes.
constexpr int32_t kYesNoQuestion = 36;
constexpr int32_t kAnswerYes = 6;

// Must agree with the kinds for which RecordingPageModule::RemoveObject honours cancel.
bool takesCancel(int32_t kind)
{
    return kind != int32_t(SelCreateObjectType::Carrier) && kind != int32_t(SelCreateObjectType::Application);
}

}  // namespace

void CSelCreatDlgListener::setMessageOwner(QWidget* owner)
{
    g_messageOwner = owner;
}

QString removeListCaption(int32_t kind)
{
    switch (kind) {
    case 1: return QStringLiteral("Remove Dice");
    case 2: return QStringLiteral("Remove Carriers");
    case 3: return QStringLiteral("Remove Single Cells");
    case 4: return QStringLiteral("Remove Multi Cells");
    case 5: return QStringLiteral("Remove Trays");
    case 6: return QStringLiteral("Remove Applications");
    default: return {};
    }
}

void CSelCreatDlgListener::CreateObject(const QString& name)
{
    if (PageModule* page = pagePlaces().module(m_kind)) page->CreateObject(name);
}

void CSelCreatDlgListener::SelectObject(const QString& name)
{
    if (PageModule* page = pagePlaces().module(m_kind)) page->LoadObject(name);
}

void CSelCreatDlgListener::RemoveObject(const QString& name, bool& cancel)
{
    PageModule* page = pagePlaces().module(m_kind);
    if (!page) return;
    if (takesCancel(m_kind)) {
        page->RemoveObject(name, cancel);
    } else {
        // Carrier and application removals never ask: the caller's flag stays as it was.
        bool unused = false;
        page->RemoveObject(name, unused);
    }
}

bool CSelCreatDlgListener::SaveObject(const QString& name)
{
    PageModule* page = pagePlaces().module(m_kind);
    // With no page there is nothing to save, and True keeps the dialog from taking that as a
    // failed save.
    if (!page) return true;
    const bool result = page->SaveObject(name);
    if (m_kind == int32_t(SelCreateObjectType::Die) || m_kind == int32_t(SelCreateObjectType::Carrier)) return true;
    return result;
}

void CSelCreatDlgListener::RefreshObject(const QString& name)
{
    if (PageModule* page = pagePlaces().module(m_kind)) page->ReloadObject(name);
}

void CSelCreatDlgListener::CreateObjectFrom(const QString& source, const QString& name)
{
    if (PageModule* page = pagePlaces().module(m_kind)) page->CreateObjectFrom(source, name);
}

void CSelCreatDlgListener::RemoveObjectList(bool& cancel)
{
    SelectDirForm form(g_messageOwner ? g_messageOwner->window() : nullptr);
    if (isObjectType(m_kind)) {
        // The selection form counts its kinds from 0, so the multi cell, 4 here, is 3 there.
        int32_t formKind = m_kind - 1;
        QString noFolder;
        int32_t listServerObjects = 2;
        form.Init(formKind, noFolder, listServerObjects);
        form.setWindowTitle(removeListCaption(m_kind));
    }
    dialogs().execDialog(form);

    // The dialog's own result is not looked at: the chosen names alone decide, and an empty list
    // ends here without a question.
    const QStringList names = form.GetObjName();
    if (names.isEmpty()) return;

    if (ShowMessage(QStringLiteral("Are you sure you want to delete selected objects?"), kYesNoQuestion,
                    QStringLiteral("Confirm objects delete"), g_messageOwner.data()) != kAnswerYes)
        return;  // No, or the box closed without an answer: nothing is removed

    // One flag serves all names. A declined removal raises it but does not stop the loop, so with
    // A, B and C chosen and B declined, C is still handed to its page.
    for (const QString& name : names) RemoveObject(name, cancel);

    // Reached only after a confirmed question, even if some of the removals were then declined.
    ShowProgrammingPage();
}

}  // namespace telvaro
