/*
 * Answers a query for plug-and-play device ids through a chain of small COM-like objects, with no
 * system service behind them. Control runs from CoInitializeEx on the calling thread to
 * CreateWbemLocator, ConnectServer, CreateInstanceEnum, Next and finally Get, which hands out one
 * id as a string. The ids come from GetSource() and are copied into the enumerator, then into each
 * object, so neither depends on the object that made it. Each object starts with one reference,
 * owned by the caller, and deletes itself when Release brings the count to zero.
 */
#include "platform/dinput/dinput_wmi.h"

#include "platform/dinput/dinput_source.h"

#include <new>

namespace DInput {

namespace {

thread_local u32 t_ulComInits = 0;

bool SameText(const char16_t* a, const char16_t* b)
{
    // Null matches nothing, not even null, so a null name ends in the caller's not-found or
    // invalid answer.
    if (!a || !b)
        return false;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Equal only when both texts end together: "DeviceID" against "DeviceIDs" stops at the
    // terminator and 's', giving false. Case counts.
    return *a == *b;
}

u32 TextLength(const char16_t* p)
{
    u32 n = 0;
    while (p[n])
        ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const char16_t* pText)
{
    if (!pText)
        return nullptr;
    u32 n = TextLength(pText);
    BSTR p = new (std::nothrow) char16_t[n + 1];
    if (p)
        CopyText(p, n + 1, pText);
    return p;
}

void SysFreeString(BSTR bstr)
{
    delete[] bstr;
}

HRESULT CoInitializeEx(void*, u32)
{
    return t_ulComInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // Without this test an unpaired call would wrap the count to 0xFFFFFFFF, and CreateWbemLocator
    // would take the thread as initialised.
    if (t_ulComInits > 0)
        --t_ulComInits;
}

void VariantInit(VARIANT* pVar)
{
    pVar->vt = VT_EMPTY;
    pVar->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* pVar)
{
    if (pVar->vt == VT_BSTR)
        SysFreeString(pVar->bstrVal);
    // Emptying the value makes a second clear harmless, as the string is no longer reachable from
    // it.
    VariantInit(pVar);
    return S_OK;
}

u32 IWbemClassObject::Release()
{
    u32 n = --m_ulRefCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT IWbemClassObject::Get(const char16_t* pName, s32, VARIANT* pValue, s32*, s32*)
{
    if (!pValue)
        return WBEM_E_INVALID_PARAMETER;
    // Overwrites without freeing, so a caller reusing a VARIANT must call VariantClear first.
    VariantInit(pValue);
    if (!SameText(pName, u"DeviceID"))
        return WBEM_E_NOT_FOUND;
    pValue->bstrVal = SysAllocString(m_id.c_str());
    if (!pValue->bstrVal)
        return DIERR_OUTOFMEMORY;
    // Set only once the string exists; a failed allocation leaves VT_EMPTY.
    pValue->vt = VT_BSTR;
    return WBEM_S_NO_ERROR;
}

u32 IEnumWbemClassObject::Release()
{
    u32 n = --m_ulRefCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT IEnumWbemClassObject::Reset()
{
    m_ids.clear();
    m_ulNext = 0;
    if (!GetSource()->GetPnpDeviceIds(m_ids))
        return WBEM_E_FAILED;
    return WBEM_S_NO_ERROR;
}

HRESULT IEnumWbemClassObject::Next(s32, u32 ulCount, IWbemClassObject** ppObjects, u32* pulReturned)
{
    if (!ppObjects || !pulReturned)
        return WBEM_E_INVALID_PARAMETER;
    u32 n = 0;
    // With five ids and ulCount 2, successive calls return 2, 2 and 1, the last with WBEM_S_FALSE.
    // The timeout is ignored.
    while (n < ulCount && m_ulNext < m_ids.size()) {
        IWbemClassObject* p = new (std::nothrow) IWbemClassObject(m_ids[m_ulNext]);
        if (!p)
            break;
        // Advances only after the allocation succeeded, so an id that found no memory is tried
        // again by the next call.
        ++m_ulNext;
        ppObjects[n++] = p;
    }
    *pulReturned = n;
    return n == ulCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

u32 IWbemServices::Release()
{
    u32 n = --m_ulRefCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT IWbemServices::CreateInstanceEnum(const char16_t* pClass, s32, void*, IEnumWbemClassObject** ppEnum)
{
    if (!ppEnum)
        return WBEM_E_INVALID_PARAMETER;
    *ppEnum = nullptr;
    if (!SameText(pClass, u"Win32_PNPEntity"))
        return WBEM_E_INVALID_CLASS;
    IEnumWbemClassObject* p = new (std::nothrow) IEnumWbemClassObject();
    if (!p)
        return DIERR_OUTOFMEMORY;
    // The list is taken before the enumerator is handed out, so Next works without a Reset by the
    // caller.
    HRESULT hr = p->Reset();
    if (Failed(hr)) {
        p->Release();
        return hr;
    }
    *ppEnum = p;
    return WBEM_S_NO_ERROR;
}

u32 IWbemLocator::Release()
{
    u32 n = --m_ulRefCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT IWbemLocator::ConnectServer(const char16_t* pNamespace, const char16_t*, const char16_t*, const char16_t*,
                                    s32, const char16_t*, void*, IWbemServices** ppServices)
{
    if (!ppServices)
        return WBEM_E_INVALID_PARAMETER;
    *ppServices = nullptr;
    if (!SameText(pNamespace, u"\\\\.\\root\\cimv2"))
        return WBEM_E_INVALID_NAMESPACE;
    // The list is discarded; asking for it makes an unavailable query service fail here, before
    // any services object exists.
    std::vector<std::u16string> probe;
    if (!GetSource()->GetPnpDeviceIds(probe))
        return WBEM_E_FAILED;
    IWbemServices* p = new (std::nothrow) IWbemServices();
    if (!p)
        return DIERR_OUTOFMEMORY;
    *ppServices = p;
    return WBEM_S_NO_ERROR;
}

HRESULT CreateWbemLocator(IWbemLocator** ppLocator)
{
    if (!ppLocator)
        return DIERR_INVALIDPARAM;
    *ppLocator = nullptr;
    if (t_ulComInits == 0)
        return CO_E_NOTINITIALIZED;
    IWbemLocator* p = new (std::nothrow) IWbemLocator();
    if (!p)
        return DIERR_OUTOFMEMORY;
    *ppLocator = p;
    return S_OK;
}

HRESULT CoSetProxyBlanket(IWbemServices* pProxy, u32, u32, const char16_t*, u32, u32, void*, u32)
{
    return pProxy ? S_OK : DIERR_INVALIDPARAM;
}

}  // namespace DInput
