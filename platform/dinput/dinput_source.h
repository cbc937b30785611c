#pragma once
// Where the DirectInput stand-in gets its devices and states from. The default
// source reads SDL2 (dinput_sdl.cpp); tests install a ScriptedSource
// (dinput_script.h) that returns the states they set.
#include "platform/dinput/dinput.h"

#include <string>
#include <vector>

namespace DInput {

class Source {
public:
    virtual ~Source() = default;

    // DirectInput8Create and the last Release of the interface; Open may be
    // called again after Close.
    virtual HRESULT Open() = 0;
    virtual void Close() = 0;

    // Attached devices, in enumeration order.
    virtual void Enumerate(std::vector<DIDEVICEINSTANCEW>& rDevices) = 0;

    // A device named by its instance GUID; the token names it in the calls
    // below until CloseDevice. DIERR_DEVICENOTREG when no such device exists.
    virtual HRESULT OpenDevice(const GUID& guidInstance, u32* pulToken) = 0;
    virtual void CloseDevice(u32 ulToken) = 0;
    virtual bool GetDeviceInfo(u32 ulToken, DIDEVICEINSTANCEW* pInfo) = 0;

    virtual HRESULT SetCooperativeLevel(u32 ulToken, HWND hWnd, u32 ulFlags) = 0;
    virtual HRESULT Acquire(u32 ulToken, u32 ulCoopFlags) = 0;
    virtual void Unacquire(u32 ulToken) = 0;
    virtual HRESULT Poll(u32 ulToken) = 0;
    // Fills pData (eKind's layout, its full size) with the state.
    virtual HRESULT ReadState(u32 ulToken, DataFormatKind eKind, void* pData) = 0;
    // The object at the offset of eKind's layout: its name (terminated, at
    // most ulCapacity characters with the terminator); false when the device
    // has no such object.
    virtual bool GetObjectName(u32 ulToken, DataFormatKind eKind, u32 ulOffset, char16_t* pName,
                               u32 ulCapacity) = 0;

    // The plug-and-play device ids a query of "Win32_PNPEntity" lists; false
    // when the query service is unavailable.
    virtual bool GetPnpDeviceIds(std::vector<std::u16string>& rIds) = 0;

    // Window and desktop calls (see dinput.h).
    virtual HWND GetParent(HWND hWnd) = 0;
    virtual bool HasChildStyle(HWND hWnd) = 0;
    virtual bool IsForegroundWindow(HWND hWnd) = 0;
    virtual bool GetCursorPos(s32* plX, s32* plY) = 0;
    virtual bool SetCursorPos(s32 lX, s32 lY) = 0;
    virtual bool ClipCursorToClient(HWND hWnd) = 0;
    virtual bool ReleaseCursorClip() = 0;
    virtual bool GetMouseSpeed(s32* plSpeed) = 0;
};

// The SDL2 source, made on first use.
Source* GetSdlSource();

// The source every later call uses; null restores the SDL2 source. Devices and
// interfaces already made keep the source they were made on.
void SetSource(Source* pSource);
Source* GetSource();

// Copies a text into a fixed UTF-16 buffer, cut and always terminated.
void CopyText(char16_t* pDest, u32 ulCapacity, const char16_t* pSource);
// The same from ASCII/UTF-8 (bytes above 0x7F become their Latin-1 value,
// which is exact for the ASCII the names use).
void CopyText(char16_t* pDest, u32 ulCapacity, const char* pSource);

// The product GUID of a device with USB vendor and product ids: the ids in the
// first field (product << 16 | vendor), the rest fixed.
GUID MakeProductGuid(u16 uwVendor, u16 uwProduct);

}  // namespace DInput
