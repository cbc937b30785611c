#pragma once
// The part of COM and WMI the input layer uses to tell XInput pads from other
// game controllers: the plug-and-play entities' "DeviceID" texts, listed by an
// instance enumerator of "Win32_PNPEntity" in the "\\.\root\cimv2" namespace.
// The ids come from the DirectInput source (SDL2's vendor and product ids,
// with "IG_" for the controllers the XInput stand-in serves).
#include "platform/dinput/dinput.h"

#include <string>
#include <vector>

namespace DInput {

using BSTR = char16_t*;
BSTR SysAllocString(const char16_t* pText);
void SysFreeString(BSTR bstr);

constexpr u32 COINIT_APARTMENTTHREADED = 0x2;
constexpr HRESULT CO_E_NOTINITIALIZED = Code(0x800401F0);
// S_OK the first time on a thread, S_FALSE when already initialised; every
// successful call is paired with CoUninitialize.
HRESULT CoInitializeEx(void* pReserved, u32 ulCoInit);
void CoUninitialize();

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = Code(0x80041001);
constexpr HRESULT WBEM_E_NOT_FOUND = Code(0x80041002);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = Code(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_CLASS = Code(0x80041010);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = Code(0x80041008);
constexpr s32 WBEM_FLAG_CONNECT_USE_MAX_WAIT = 0x80;
constexpr s32 WBEM_INFINITE = -1;

constexpr u32 RPC_C_AUTHN_WINNT = 10;
constexpr u32 RPC_C_AUTHZ_NONE = 0;
constexpr u32 RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr u32 RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr u32 EOAC_NONE = 0;

constexpr u16 VT_EMPTY = 0;
constexpr u16 VT_BSTR = 8;
struct VARIANT {
    u16 vt;
    BSTR bstrVal;
};
void VariantInit(VARIANT* pVar);
HRESULT VariantClear(VARIANT* pVar);

class IWbemClassObject {
public:
    u32 Release();
    // Reads a property; only "DeviceID" exists.
    HRESULT Get(const char16_t* pName, s32 lFlags, VARIANT* pValue, s32* plType, s32* plFlavor);

private:
    friend class IEnumWbemClassObject;
    explicit IWbemClassObject(std::u16string id) : m_id(std::move(id)) {}
    std::u16string m_id;
    u32 m_ulRefCount = 1;
};

class IEnumWbemClassObject {
public:
    u32 Release();
    // Takes a fresh list of the entities and starts from its first.
    HRESULT Reset();
    // Up to ulCount objects; S_OK when that many came, WBEM_S_FALSE when fewer.
    HRESULT Next(s32 lTimeout, u32 ulCount, IWbemClassObject** ppObjects, u32* pulReturned);

private:
    friend class IWbemServices;
    IEnumWbemClassObject() = default;
    std::vector<std::u16string> m_ids;
    u32 m_ulNext = 0;
    u32 m_ulRefCount = 1;
};

class IWbemServices {
public:
    u32 Release();
    HRESULT CreateInstanceEnum(const char16_t* pClass, s32 lFlags, void* pContext, IEnumWbemClassObject** ppEnum);

private:
    friend class IWbemLocator;
    IWbemServices() = default;
    u32 m_ulRefCount = 1;
};

class IWbemLocator {
public:
    u32 Release();
    HRESULT ConnectServer(const char16_t* pNamespace, const char16_t* pUser, const char16_t* pPassword,
                          const char16_t* pLocale, s32 lFlags, const char16_t* pAuthority, void* pContext,
                          IWbemServices** ppServices);

private:
    friend HRESULT CreateWbemLocator(IWbemLocator**);
    IWbemLocator() = default;
    u32 m_ulRefCount = 1;
};

// The locator's class instance (CoCreateInstance of the WMI locator);
// CO_E_NOTINITIALIZED when COM is not initialised on this thread.
HRESULT CreateWbemLocator(IWbemLocator** ppLocator);

HRESULT CoSetProxyBlanket(IWbemServices* pProxy, u32 ulAuthn, u32 ulAuthz, const char16_t* pPrincipal,
                          u32 ulAuthnLevel, u32 ulImpLevel, void* pAuthInfo, u32 ulCapabilities);

}  // namespace DInput
