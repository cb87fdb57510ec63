#pragma once
// ISCDlgListener: what a select dialog (ctlSelectDlg) calls back for every action on its
// objects. CSelCreatDlgListener, its one implementation, remembers the object kind of its
// page and routes each call to that kind's page module (pagePlaces()); it adds only the
// removal of several objects chosen in the selection dialog (RemoveObjectList).
//
//   auto listener = std::make_shared<telvaro::CSelCreatDlgListener>();
//   int32_t kind = 4;                 // multi cell
//   listener->SetObjectType(kind);
//   selectDialog.InitListener(listener);

#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

namespace telvaro {

class ISCDlgListener {
public:
    virtual ~ISCDlgListener() = default;

    virtual void CreateObject(const QString& name) = 0;
    virtual void SelectObject(const QString& name) = 0;
    virtual void RemoveObject(const QString& name, bool& cancel) = 0;
    virtual bool SaveObject(const QString& name) = 0;
    virtual void RefreshObject(const QString& name) = 0;
    virtual void CreateObjectFrom(const QString& source, const QString& name) = 0;
    virtual void RemoveObjectList(bool& cancel) = 0;
};

class CSelCreatDlgListener final : public ISCDlgListener {
public:
    // Stores the kind (1 die, 2 carrier, 3 single cell, 4 multi cell, 5 tray,
    // 6 application); any other value routes nowhere.
    void SetObjectType(int32_t& kind) { m_kind = kind; }
    int32_t objectType() const { return m_kind; }

    void CreateObject(const QString& name) override;
    void SelectObject(const QString& name) override;
    void RemoveObject(const QString& name, bool& cancel) override;
    // Die and carrier: the page saves and True is returned whatever it reported; the other
    // kinds return the page's result; a kind outside 1 to 6 returns True.
    bool SaveObject(const QString& name) override;
    void RefreshObject(const QString& name) override;
    void CreateObjectFrom(const QString& source, const QString& name) override;
    // Shows the selection dialog over every object of the kind held by the server, asks
    // "Are you sure you want to delete selected objects?" and removes each chosen name in
    // the list's sorted order; cancel becomes True when a page's removal was declined and
    // is never reset. The programming pages are set up again after the removals.
    void RemoveObjectList(bool& cancel) override;

    // The owner of the removal question (the programming screen's work area); may be null.
    static void setMessageOwner(QWidget* owner);

private:
    int32_t m_kind = 0;
};

// The removal dialog's caption of a kind ("Remove Multi Cells"); empty outside 1 to 6.
QString removeListCaption(int32_t kind);

}  // namespace telvaro
