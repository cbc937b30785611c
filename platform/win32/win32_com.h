#pragma once
// The little of COM that the engine uses: per-thread initialisation, object
// creation by class id, BSTR texts and the Game Explorer, whose parental
// controls check answers "access granted" (Linux has no such control).
#include "platform/win32/win32_types.h"

using BSTR = WCHAR*;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IGameExplorer : public IUnknown {
public:
    // *hasAccess TRUE when the current user may run the game at that path.
    virtual HRESULT VerifyAccess(BSTR gdfBinaryPath, BOOL* hasAccess) = 0;

protected:
    ~IGameExplorer() = default;
};

extern const IID IID_IUnknown;
extern const IID IID_IGameExplorer;
// {9A5EA990-3034-4D6F-9128-01F3C61022BC}
extern const CLSID CLSID_GameExplorer;

// S_OK for the thread's first initialisation, S_FALSE for a further one; each
// successful call is matched by CoUninitialize.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// REGDB_E_CLASSNOTREG for classes the stand-in does not provide,
// E_NOINTERFACE for interfaces the class lacks; the thread must have
// initialised COM.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

// Length-prefixed copies of a UTF-16 text; null for a null text.
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);
ULONG SysStringLen(BSTR text);
