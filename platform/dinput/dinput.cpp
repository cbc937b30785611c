/*
 * Offers DirectInput 8 style objects whose real work is done by a Source, either one set with
 * SetSource or the SDL one. DirectInput8Create opens the source, CreateDevice obtains a token from
 * it, and the device passes that token with its later calls. A device needs a data format before
 * Acquire, and must be acquired before Poll or GetDeviceState. Each device holds a reference to
 * its parent object, so the source is closed only after the devices are gone. The window and
 * cursor functions at the end use the current source directly.
 */
#include "platform/dinput/dinput.h"

#include "platform/dinput/dinput_source.h"

#include <cstring>
#include <new>
#include <vector>

namespace DInput {

// These objects are recognised by address in SetDataFormat, so callers must pass them and not
// copies. The size is the exact one GetDeviceState demands, and the kind tells the source which
// layout to write.
const DIDATAFORMAT c_dfDIKeyboard = {256, FormatKeyboard};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIMOUSESTATE2), FormatMouse2};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIJOYSTATE), FormatJoystick};

namespace {
Source* g_pSource = nullptr;
}

void SetSource(Source* pSource)
{
    // Affects later DirectInput8Create calls and the window and cursor functions; existing objects
    // go on with the source they were created with. The pointer is not deleted here, and null
    // brings back the SDL source.
    g_pSource = pSource;
}

Source* GetSource()
{
    return g_pSource ? g_pSource : GetSdlSource();
}

bool IsEqualGUID(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

// ulCapacity counts char16_t units, terminator included. Longer text is cut and the result is
// still terminated; a null source gives an empty text.
void CopyText(char16_t* pDest, u32 ulCapacity, const char16_t* pSource)
{
    if (!pDest || ulCapacity == 0)
        return;
    u32 i = 0;
    if (pSource)
        for (; i + 1 < ulCapacity && pSource[i]; ++i)
            pDest[i] = pSource[i];
    pDest[i] = 0;
}

void CopyText(char16_t* pDest, u32 ulCapacity, const char* pSource)
{
    if (!pDest || ulCapacity == 0)
        return;
    u32 n = 0;
    const u8* p = reinterpret_cast<const u8*>(pSource ? pSource : "");
    // UTF-8 to UTF-16; a malformed sequence ends the text, and a character
    // that does not fit whole is left out.
    while (*p) {
        u32 c = *p;
        // Number of continuation bytes that follow the lead byte; 4 marks a byte that can't start
        // a character.
        u32 extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (extra == 4)
            break;
        // Strips the length bits from the lead byte. For E2 82 AC this leaves 2; the loop then
        // forms 0x82 and finally 0x20AC, taking six bits from each byte.
        c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
        u32 k = 1;
        for (; k <= extra; ++k) {
            // The terminating zero fails this test too, so a sequence cut short never leads the
            // loop past the end of the text.
            if ((p[k] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (p[k] & 0x3F);
        }
        if (k <= extra)
            break;
        p += extra + 1;
        u32 units = c >= 0x10000 ? 2 : 1;
        // The 1 keeps room for the terminator. With a capacity of 3 and one unit written, a pair
        // would need 1 + 2 + 1 = 4, so the text ends there.
        if (n + units + 1 > ulCapacity)
            break;
        if (units == 2) {
            // Splits the character into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
            // give 0xD83D and whose lower ten bits give 0xDE00.
            c -= 0x10000;
            pDest[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            pDest[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            pDest[n++] = static_cast<char16_t>(c);
        }
    }
    pDest[n] = 0;
}

GUID MakeProductGuid(u16 uwVendor, u16 uwProduct)
{
    // Product in the high half, vendor in the low half: vendor 0x1234 and product 0xABCD give
    // 0xABCD1234. The cast comes before the shift because a u16 would be promoted to a signed int,
    // which a large product number could overflow.
    GUID g = {static_cast<u32>(uwProduct) << 16 | uwVendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    return g;
}

// ---------------------------------------------------------------------------
// IDirectInput8
//
// The sources keep their devices and events in standard containers: memory
// running out in a call is its DIERR_OUTOFMEMORY, never an end.

HRESULT DirectInput8Create(void*, u32 ulVersion, IDirectInput8** ppOut, void* pOuter)
try {
    if (!ppOut)
        return DIERR_INVALIDPARAM;
    *ppOut = nullptr;
    if (pOuter)
        return E_NOINTERFACE;
    if (ulVersion != DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    Source* pSource = GetSource();
    HRESULT hr = pSource->Open();
    if (Failed(hr))
        return hr;
    IDirectInput8* p = new (std::nothrow) IDirectInput8(pSource);
    if (!p) {
        // Balances the Open above. Once the object exists, its destructor does this instead.
        pSource->Close();
        return DIERR_OUTOFMEMORY;
    }
    *ppOut = p;
    return DI_OK;
} catch (const std::bad_alloc&) {
    return DIERR_OUTOFMEMORY;
}

IDirectInput8::~IDirectInput8()
{
    // Runs when the last reference goes. Devices hold references too, so their tokens are closed
    // by then.
    m_pSource->Close();
}

u32 IDirectInput8::AddRef()
{
    return ++m_ulRefCount;
}

u32 IDirectInput8::Release()
{
    // The count is kept in a local because the member is gone after the delete.
    u32 n = --m_ulRefCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT IDirectInput8::EnumDevices(u32 ulDevClass, LPDIENUMDEVICESCALLBACKW pCallback, void* pRef, u32)
try {
    if (!pCallback)
        return DIERR_INVALIDPARAM;
    // Only the "all devices" class is offered; every listed device is attached.
    if (ulDevClass != DI8DEVCLASS_ALL)
        return DI_OK;
    // The list is complete before the first callback runs, so a callback may create devices
    // without disturbing the loop. The entries live only until this call returns, so a callback
    // must copy what it wants to keep.
    std::vector<DIDEVICEINSTANCEW> devices;
    m_pSource->Enumerate(devices);
    for (DIDEVICEINSTANCEW& d : devices) {
        d.dwSize = sizeof(DIDEVICEINSTANCEW);
        if (pCallback(&d, pRef) == DIENUM_STOP)
            break;
    }
    return DI_OK;
} catch (const std::bad_alloc&) {
    return DIERR_OUTOFMEMORY;
}

HRESULT IDirectInput8::CreateDevice(const GUID& guidInstance, IDirectInputDevice8** ppDevice, void* pOuter)
try {
    if (!ppDevice)
        return DIERR_INVALIDPARAM;
    *ppDevice = nullptr;
    if (pOuter)
        return E_NOINTERFACE;
    u32 token = 0;
    HRESULT hr = m_pSource->OpenDevice(guidInstance, &token);
    if (Failed(hr))
        return hr;
    IDirectInputDevice8* p = new (std::nothrow) IDirectInputDevice8(this, m_pSource, token);
    if (!p) {
        // No device object exists to close the token, so it has to be given back here.
        m_pSource->CloseDevice(token);
        return DIERR_OUTOFMEMORY;
    }
    *ppDevice = p;
    return DI_OK;
} catch (const std::bad_alloc&) {
    return DIERR_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------
// IDirectInputDevice8

IDirectInputDevice8::IDirectInputDevice8(IDirectInput8* pParent, Source* pSource, u32 ulToken)
    : m_pParent(pParent), m_pSource(pSource), m_ulToken(ulToken)
{
    // Keeps the parent, and with it the open source, alive even if the application releases its
    // own reference first.
    m_pParent->AddRef();
}

IDirectInputDevice8::~IDirectInputDevice8()
{
    // The order matters: the token is unacquired, then closed, and the parent is released last,
    // because that release may delete the parent and close the source.
    if (m_bAcquired)
        m_pSource->Unacquire(m_ulToken);
    m_pSource->CloseDevice(m_ulToken);
    m_pParent->Release();
}

u32 IDirectInputDevice8::AddRef()
{
    return ++m_ulRefCount;
}

u32 IDirectInputDevice8::Release()
{
    u32 n = --m_ulRefCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT IDirectInputDevice8::SetDataFormat(const DIDATAFORMAT* pFormat)
{
    if (!pFormat ||
        (pFormat != &c_dfDIKeyboard && pFormat != &c_dfDIMouse2 && pFormat != &c_dfDIJoystick))
        return DIERR_INVALIDPARAM;
    // The format can't change while the device is acquired, so reads keep the layout that was set
    // before Acquire.
    if (m_bAcquired)
        return DIERR_ACQUIRED;
    m_pFormat = pFormat;
    return DI_OK;
}

HRESULT IDirectInputDevice8::SetCooperativeLevel(HWND hWnd, u32 ulFlags)
{
    // Exactly one of exclusive/non-exclusive and of foreground/background;
    // foreground and exclusive modes need a window to belong to.
    bool exclusive = (ulFlags & DISCL_EXCLUSIVE) != 0;
    bool foreground = (ulFlags & DISCL_FOREGROUND) != 0;
    // Equal values mean that both flags of a pair are set or neither is; either case is refused.
    if (exclusive == ((ulFlags & DISCL_NONEXCLUSIVE) != 0) || foreground == ((ulFlags & DISCL_BACKGROUND) != 0))
        return DIERR_INVALIDPARAM;
    if ((exclusive || foreground) && !hWnd)
        return DIERR_INVALIDPARAM;
    if (m_bAcquired)
        return DIERR_ACQUIRED;
    HRESULT hr = m_pSource->SetCooperativeLevel(m_ulToken, hWnd, ulFlags);
    // A refused level leaves the earlier one in force for the next Acquire.
    if (Succeeded(hr)) {
        m_ulCoopFlags = ulFlags;
        m_bCoopSet = true;
    }
    return hr;
}

HRESULT IDirectInputDevice8::Acquire()
try {
    if (!m_pFormat)
        return DIERR_INVALIDPARAM;
    // S_FALSE still counts as success; the source is not asked a second time.
    if (m_bAcquired)
        return S_FALSE;
    // Without a cooperative level the device is acquired as non-exclusive and background, the one
    // combination that needs no window.
    u32 flags = m_bCoopSet ? m_ulCoopFlags : (DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    HRESULT hr = m_pSource->Acquire(m_ulToken, flags);
    if (Succeeded(hr))
        m_bAcquired = true;
    return hr;
} catch (const std::bad_alloc&) {
    return DIERR_OUTOFMEMORY;
}

HRESULT IDirectInputDevice8::Unacquire()
{
    if (!m_bAcquired)
        return DI_NOEFFECT;
    // Poll and GetDeviceState also come through here when input is lost, so the flag and the
    // source stay in step.
    m_bAcquired = false;
    m_pSource->Unacquire(m_ulToken);
    return DI_OK;
}

HRESULT IDirectInputDevice8::Poll()
try {
    if (!m_bAcquired)
        return DIERR_NOTACQUIRED;
    HRESULT hr = m_pSource->Poll(m_ulToken);
    // Only lost input drops the acquisition; other failures leave the device acquired. Later calls
    // then give DIERR_NOTACQUIRED until Acquire succeeds again.
    if (hr == DIERR_INPUTLOST)
        Unacquire();
    return hr;
} catch (const std::bad_alloc&) {
    return DIERR_OUTOFMEMORY;
}

HRESULT IDirectInputDevice8::GetDeviceState(u32 ulSize, void* pData)
try {
    // The size must match the format exactly, as the source writes straight into the caller's
    // buffer. Bad arguments are reported before a missing acquisition.
    if (!pData || !m_pFormat || ulSize != m_pFormat->dwDataSize)
        return DIERR_INVALIDPARAM;
    if (!m_bAcquired)
        return DIERR_NOTACQUIRED;
    HRESULT hr = m_pSource->ReadState(m_ulToken, m_pFormat->eKind, pData);
    // A lost device is no longer acquired: it must be acquired again first.
    if (hr == DIERR_INPUTLOST)
        Unacquire();
    return hr;
} catch (const std::bad_alloc&) {
    return DIERR_OUTOFMEMORY;
}

HRESULT IDirectInputDevice8::GetObjectInfo(DIDEVICEOBJECTINSTANCEW* pInfo, u32 ulObject, u32 ulHow)
{
    if (!pInfo || ulHow != DIPH_BYOFFSET || !m_pFormat)
        return DIERR_INVALIDPARAM;
    // ulObject is a byte offset into the state structure: with the keyboard format 0 to 255 pass
    // and 256 is not found. The device need not be acquired.
    if (ulObject >= m_pFormat->dwDataSize)
        return DIERR_OBJECTNOTFOUND;
    pInfo->dwOfs = ulObject;
    if (!m_pSource->GetObjectName(m_ulToken, m_pFormat->eKind, ulObject, pInfo->tszName, MAX_PATH))
        return DIERR_OBJECTNOTFOUND;
    return DI_OK;
}

HRESULT IDirectInputDevice8::GetDeviceInfo(DIDEVICEINSTANCEW* pInfo)
{
    if (!pInfo)
        return DIERR_INVALIDPARAM;
    if (!m_pSource->GetDeviceInfo(m_ulToken, pInfo))
        return DIERR_UNPLUGGED;
    // Set after the source has filled the structure, so the size holds whatever the source wrote
    // there.
    pInfo->dwSize = sizeof(DIDEVICEINSTANCEW);
    return DI_OK;
}

// ---------------------------------------------------------------------------
// Window and desktop calls

HWND GetParent(HWND hWnd)
{
    // Like the calls below, this looks up the source anew each time, so it works without any
    // DirectInput object and follows SetSource at once.
    return GetSource()->GetParent(hWnd);
}

bool HasChildStyle(HWND hWnd)
{
    return GetSource()->HasChildStyle(hWnd);
}

bool IsForegroundWindow(HWND hWnd)
{
    return GetSource()->IsForegroundWindow(hWnd);
}

bool GetCursorPos(s32* plX, s32* plY)
{
    return GetSource()->GetCursorPos(plX, plY);
}

bool SetCursorPos(s32 lX, s32 lY)
{
    return GetSource()->SetCursorPos(lX, lY);
}

bool ClipCursorToClient(HWND hWnd)
{
    return GetSource()->ClipCursorToClient(hWnd);
}

bool ReleaseCursorClip()
{
    return GetSource()->ReleaseCursorClip();
}

bool GetMouseSpeed(s32* plSpeed)
{
    return GetSource()->GetMouseSpeed(plSpeed);
}

}  // namespace DInput
