// WizardState: one wizard page as the operator program receives it with showGUI; a plain
// holder of texts, flags and a category that changes only when the client puts values.

#include "com/devoziv_lib_classes.h"
#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "comrt/variant.h"

namespace {

// Holds its values itself, with no engine object behind it, so there is no binding, no pump and no
// unbound state. The property members are thin: texts go through getText and putText, flags
// through get and put, and the category is handled in place. Each accessor answers S_OK, even for
// a null out-pointer, which is skipped. No property affects another: making a button visible
// leaves its enabled flag as it was.
class CWizardState final : public comrt::Object<comrt::DualImpl<IWizardState>> {
public:
    // The client owns the returned text and must free it; changing or freeing it leaves m_header
    // alone.
    HRESULT get_Header(BSTR* pVal) override { return getText(m_header, pVal); }
    // The text is copied, so the caller keeps ownership of v and may free it after the call.
    HRESULT put_Header(BSTR v) override { return putText(m_header, v); }
    HRESULT get_message(BSTR* pVal) override { return getText(m_message, pVal); }
    HRESULT put_message(BSTR v) override { return putText(m_message, v); }
    // The client gets the stored value as it is, VARIANT_FALSE until the first put.
    HRESULT get_OKVisible(VARIANT_BOOL* p) override { return get(m_okVisible, p); }
    HRESULT put_OKVisible(VARIANT_BOOL v) override { return put(m_okVisible, v); }
    HRESULT get_OKEnabled(VARIANT_BOOL* p) override { return get(m_okEnabled, p); }
    HRESULT put_OKEnabled(VARIANT_BOOL v) override { return put(m_okEnabled, v); }
    HRESULT get_CancelVisible(VARIANT_BOOL* p) override { return get(m_cancelVisible, p); }
    HRESULT put_CancelVisible(VARIANT_BOOL v) override { return put(m_cancelVisible, v); }
    HRESULT get_CancelEnabled(VARIANT_BOOL* p) override { return get(m_cancelEnabled, p); }
    HRESULT put_CancelEnabled(VARIANT_BOOL v) override { return put(m_cancelEnabled, v); }
    HRESULT get_SaveVisible(VARIANT_BOOL* p) override { return get(m_saveVisible, p); }
    HRESULT put_SaveVisible(VARIANT_BOOL v) override { return put(m_saveVisible, v); }
    HRESULT get_SaveEnabled(VARIANT_BOOL* p) override { return get(m_saveEnabled, p); }
    HRESULT put_SaveEnabled(VARIANT_BOOL v) override { return put(m_saveEnabled, v); }
    HRESULT get_RefreshVisible(VARIANT_BOOL* p) override { return get(m_refreshVisible, p); }
    HRESULT put_RefreshVisible(VARIANT_BOOL v) override { return put(m_refreshVisible, v); }
    HRESULT get_ApplyVisible(VARIANT_BOOL* p) override { return get(m_applyVisible, p); }
    HRESULT put_ApplyVisible(VARIANT_BOOL v) override { return put(m_applyVisible, v); }
    HRESULT get_PrevVisible(VARIANT_BOOL* p) override { return get(m_prevVisible, p); }
    HRESULT put_PrevVisible(VARIANT_BOOL v) override { return put(m_prevVisible, v); }
    HRESULT get_RefreshEnabled(VARIANT_BOOL* p) override { return get(m_refreshEnabled, p); }
    HRESULT put_RefreshEnabled(VARIANT_BOOL v) override { return put(m_refreshEnabled, v); }
    HRESULT get_ApplyEnabled(VARIANT_BOOL* p) override { return get(m_applyEnabled, p); }
    HRESULT put_ApplyEnabled(VARIANT_BOOL v) override { return put(m_applyEnabled, v); }
    HRESULT get_PrevEnabled(VARIANT_BOOL* p) override { return get(m_prevEnabled, p); }
    HRESULT put_PrevEnabled(VARIANT_BOOL v) override { return put(m_prevEnabled, v); }
    HRESULT get_NextVisible(VARIANT_BOOL* p) override { return get(m_nextVisible, p); }
    HRESULT put_NextVisible(VARIANT_BOOL v) override { return put(m_nextVisible, v); }
    HRESULT get_NextEnabled(VARIANT_BOOL* p) override { return get(m_nextEnabled, p); }
    HRESULT put_NextEnabled(VARIANT_BOOL v) override { return put(m_nextEnabled, v); }
    // Done without the get helper, which takes a VARIANT_BOOL, a 16-bit type too narrow for this
    // value.
    HRESULT get_Category(int32_t* p) override
    {
        if (p) *p = m_category;
        return S_OK;
    }
    HRESULT put_Category(int32_t v) override
    {
        // Any value is accepted, negative ones included; no range is checked here.
        m_category = v;
        return S_OK;
    }

private:
    // A new copy (an empty text when none is stored); nothing for a null out-pointer.
    static HRESULT getText(const comrt::Bstr& text, BSTR* out)
    {
        // The copy is made in a temporary, and detach passes its ownership to the caller;
        // otherwise the temporary would free the text on its way out. A stored null is given out
        // as an allocated empty BSTR, so the client can treat both cases alike.
        if (out) *out = text.get() ? comrt::Bstr(text).detach() : SysAllocString(u"");
        return S_OK;
    }
    static HRESULT putText(comrt::Bstr& text, BSTR value)
    {
        // The length comes from the BSTR's own prefix and not from a search for a terminator, so a
        // text of five characters with a null in the middle keeps all five. A null value drops the
        // stored text, which getText then reports as empty.
        text = value ? comrt::Bstr::adopt(SysAllocStringLen(value, SysStringLen(value))) : comrt::Bstr();
        return S_OK;
    }
    static HRESULT get(VARIANT_BOOL flag, VARIANT_BOOL* out)
    {
        // No conversion to -1 or 0 takes place: what put stored is what comes out.
        if (out) *out = flag;
        return S_OK;
    }
    // Takes the member by reference, as the assignment has to reach the object; get takes a copy.
    static HRESULT put(VARIANT_BOOL& flag, VARIANT_BOOL value)
    {
        // Stored unnormalised: a client that puts 1 reads back 1, not VARIANT_TRUE (-1), so a
        // comparison with VARIANT_TRUE fails.
        flag = value;
        return S_OK;
    }

    // Both texts start without a string, a state that getText covers, so a new page reads as empty
    // texts.
    comrt::Bstr m_header;
    comrt::Bstr m_message;
    // Every flag starts false, so a new page has its buttons hidden and disabled until the client
    // puts the ones it wants.
    VARIANT_BOOL m_okVisible = VARIANT_FALSE, m_okEnabled = VARIANT_FALSE;
    VARIANT_BOOL m_cancelVisible = VARIANT_FALSE, m_cancelEnabled = VARIANT_FALSE;
    VARIANT_BOOL m_saveVisible = VARIANT_FALSE, m_saveEnabled = VARIANT_FALSE;
    // From here on a declaration does not always pair the two flags of one button, so check the
    // names when adding or moving one.
    VARIANT_BOOL m_refreshVisible = VARIANT_FALSE, m_applyVisible = VARIANT_FALSE;
    VARIANT_BOOL m_prevVisible = VARIANT_FALSE, m_refreshEnabled = VARIANT_FALSE;
    VARIANT_BOOL m_applyEnabled = VARIANT_FALSE, m_prevEnabled = VARIANT_FALSE;
    VARIANT_BOOL m_nextVisible = VARIANT_FALSE, m_nextEnabled = VARIANT_FALSE;
    // Also what a client reads when no category was ever put; the two cases look the same.
    int32_t m_category = 0;
};

}  // namespace

// Names a class from the unnamed namespace above, so it cannot move to another source file.
DEVOZIV_COCLASS(WizardState, CWizardState)
