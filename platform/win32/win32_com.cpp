/*
 * Answers the engine's COM calls in-process with one built-in class and a BSTR allocator.
 * CoInitialize raises a per-thread count, which must be above zero before CoCreateInstance builds
 * an object and hands it out through QueryInterface. From then on the caller's references keep the
 * object alive. BSTR texts are independent of that count and carry their byte length in front of
 * the characters.
 */
#include "platform/win32/win32_com.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// Our own identifiers for the interfaces the stand-in implements.
const IID IID_IUnknown = {0x4B6F7661, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_IGameExplorer = {0x4B6F7661, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
const CLSID CLSID_GameExplorer = {0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}};

namespace {

// Kept per thread, so initialising one thread does not let another create objects.
thread_local u32 t_ulComInits = 0;

class GameExplorer final : public IGameExplorer {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IGameExplorer)) {
            *object = static_cast<IGameExplorer*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ulRefs; }
    ULONG Release() override
    {
        // Held in a local because the member is gone once the object deletes itself.
        const ULONG left = --m_ulRefs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT VerifyAccess(BSTR path, BOOL* hasAccess) override
    {
        if (!path || !hasAccess)
            return E_INVALIDARG;
        *hasAccess = TRUE;  // no parental controls exist to block anything
        return S_OK;
    }

private:
    std::atomic<ULONG> m_ulRefs{1};
};

}  // namespace

HRESULT CoInitialize(void*)
{
    return t_ulComInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_ulComInits > 0)
        --t_ulComInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (t_ulComInits == 0)
        return static_cast<HRESULT>(0x800401F0u);  // CO_E_NOTINITIALIZED
    if (!IsEqualGUID(clsid, CLSID_GameExplorer))
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    GameExplorer* explorer = new (std::nothrow) GameExplorer;
    if (!explorer)
        return E_OUTOFMEMORY;
    const HRESULT hr = explorer->QueryInterface(riid, object);
    // Drops the creation reference. On success the count runs 1, 2, 1 and the caller owns the
    // object; for an unsupported riid it runs 1, 0, which deletes the object and leaves *object
    // null.
    explorer->Release();
    return hr;
}

BSTR SysAllocString(const WCHAR* text)
{
    if (!text)
        return nullptr;
    u32 length = 0;
    while (text[length])
        ++length;
    // u32 byte length, then the characters and a terminator.
    auto* block = static_cast<u8*>(std::malloc(sizeof(u32) + (length + 1) * sizeof(WCHAR)));
    if (!block)
        return nullptr;
    const u32 bytes = length * sizeof(WCHAR);
    std::memcpy(block, &bytes, sizeof bytes);
    // Callers get a pointer past the prefix, so plain free() on it would be wrong. "abc" stores 6
    // in the prefix and takes 4 + 8 bytes.
    auto* chars = reinterpret_cast<WCHAR*>(block + sizeof(u32));
    std::memcpy(chars, text, (length + 1) * sizeof(WCHAR));
    return chars;
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<u8*>(text) - sizeof(u32));
}

ULONG SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    u32 bytes;
    std::memcpy(&bytes, reinterpret_cast<u8*>(text) - sizeof(u32), sizeof bytes);
    return bytes / sizeof(WCHAR);
}
