#include "platform/dinput/dinput_script.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace DInput {

ScriptedSource::ScriptedSource() = default;

GUID ScriptedSource::InstanceGuid(u32 ulId)
{
    GUID g = {0x5C11F000u + ulId, 0x7E57, 0x11D0, {0x80, 0, 'S', 'C', 'R', 'I', 'P', 'T'}};
    return g;
}

u32 ScriptedSource::Add(u32 ulDevType, const char* pName, const GUID& guidProduct)
{
    Device d;
    std::memset(&d.stInstance, 0, sizeof(d.stInstance));
    u32 id = static_cast<u32>(m_devices.size());
    d.stInstance.dwSize = sizeof(DIDEVICEINSTANCEW);
    d.stInstance.guidInstance = InstanceGuid(id);
    d.stInstance.guidProduct = guidProduct;
    d.stInstance.dwDevType = ulDevType;
    CopyText(d.stInstance.tszInstanceName, MAX_PATH, pName);
    CopyText(d.stInstance.tszProductName, MAX_PATH, pName);
    for (u32& pov : d.stJoystick.rgdwPOV)
        pov = 0xFFFFFFFF;
    for (s32* axis : {&d.stJoystick.lX, &d.stJoystick.lY, &d.stJoystick.lZ, &d.stJoystick.lRx, &d.stJoystick.lRy,
                      &d.stJoystick.lRz, &d.stJoystick.rglSlider[0], &d.stJoystick.rglSlider[1]})
        *axis = 32768;
    m_devices.push_back(d);
    return id;
}

u32 ScriptedSource::AddKeyboard()
{
    return Add(DI8DEVTYPE_KEYBOARD, "Scripted Keyboard", MakeProductGuid(0, 0));
}

u32 ScriptedSource::AddMouse()
{
    return Add(DI8DEVTYPE_MOUSE, "Scripted Mouse", MakeProductGuid(0, 1));
}

u32 ScriptedSource::AddJoystick(u32 ulDevType, u16 uwVendor, u16 uwProduct, u32 ulAxes, u32 ulPovs, u32 ulButtons)
{
    u32 id = Add(ulDevType, "Scripted Joystick", MakeProductGuid(uwVendor, uwProduct));
    Device& d = m_devices[id];
    d.ulAxes = ulAxes;
    d.ulPovs = std::min<u32>(ulPovs, 4);
    d.ulButtons = std::min<u32>(ulButtons, 32);
    return id;
}

void ScriptedSource::SetKey(u32 ulId, u32 ulScanCode, bool bDown)
{
    m_devices[ulId].aucKeys[ulScanCode & 0xFF] = bDown ? 0x80 : 0;
}

void ScriptedSource::SetAttached(u32 ulId, bool bAttached)
{
    m_devices[ulId].bAttached = bAttached;
    if (!bAttached)
        m_devices[ulId].bAcquired = false;
}

ScriptedSource::Device* ScriptedSource::Find(u32 ulToken)
{
    return ulToken >= 1 && ulToken <= m_devices.size() ? &m_devices[ulToken - 1] : nullptr;
}

HRESULT ScriptedSource::Open()
{
    if (m_bOpenFails)
        return DIERR_NOTINITIALIZED;
    ++m_ulOpen;
    return DI_OK;
}

void ScriptedSource::Close()
{
    if (m_ulOpen > 0)
        --m_ulOpen;
}

void ScriptedSource::Enumerate(std::vector<DIDEVICEINSTANCEW>& rDevices)
{
    for (const Device& d : m_devices)
        if (d.bAttached)
            rDevices.push_back(d.stInstance);
}

HRESULT ScriptedSource::OpenDevice(const GUID& guidInstance, u32* pulToken)
{
    for (u32 i = 0; i < m_devices.size(); ++i) {
        Device& d = m_devices[i];
        if (d.bAttached && IsEqualGUID(d.stInstance.guidInstance, guidInstance)) {
            ++d.ulOpen;
            *pulToken = i + 1;
            return DI_OK;
        }
    }
    return DIERR_DEVICENOTREG;
}

void ScriptedSource::CloseDevice(u32 ulToken)
{
    if (Device* d = Find(ulToken); d && d->ulOpen > 0)
        --d->ulOpen;
}

bool ScriptedSource::GetDeviceInfo(u32 ulToken, DIDEVICEINSTANCEW* pInfo)
{
    Device* d = Find(ulToken);
    if (!d)
        return false;
    *pInfo = d->stInstance;
    return true;
}

HRESULT ScriptedSource::SetCooperativeLevel(u32 ulToken, HWND hWnd, u32 ulFlags)
{
    Device* d = Find(ulToken);
    if (!d)
        return DIERR_INVALIDPARAM;
    if (Failed(d->hrCooperativeLevel))
        return d->hrCooperativeLevel;
    d->hCoopWindow = hWnd;
    d->ulCoopFlags = ulFlags;
    return DI_OK;
}

HRESULT ScriptedSource::Acquire(u32 ulToken, u32)
{
    Device* d = Find(ulToken);
    if (!d)
        return DIERR_INVALIDPARAM;
    if (!d->bAttached)
        return DIERR_UNPLUGGED;
    if (Failed(d->hrAcquire))
        return d->hrAcquire;
    d->bAcquired = true;
    return DI_OK;
}

void ScriptedSource::Unacquire(u32 ulToken)
{
    if (Device* d = Find(ulToken))
        d->bAcquired = false;
}

HRESULT ScriptedSource::Poll(u32 ulToken)
{
    Device* d = Find(ulToken);
    if (!d)
        return DIERR_INVALIDPARAM;
    if (!d->bAttached)
        return DIERR_INPUTLOST;
    return GetDeviceType(d->stInstance.dwDevType) == DI8DEVTYPE_KEYBOARD ||
                   GetDeviceType(d->stInstance.dwDevType) == DI8DEVTYPE_MOUSE
               ? DI_NOEFFECT
               : DI_OK;
}

HRESULT ScriptedSource::ReadState(u32 ulToken, DataFormatKind eKind, void* pData)
{
    Device* d = Find(ulToken);
    if (!d)
        return DIERR_INVALIDPARAM;
    if (!d->bAttached)
        return DIERR_INPUTLOST;
    if (Failed(d->hrNextRead)) {
        HRESULT hr = d->hrNextRead;
        d->hrNextRead = S_OK;
        return hr;
    }
    ++d->ulReads;
    switch (eKind) {
    case FormatKeyboard:
        std::memcpy(pData, d->aucKeys, sizeof(d->aucKeys));
        break;
    case FormatMouse2:
        std::memcpy(pData, &d->stMouse, sizeof(d->stMouse));
        break;
    case FormatJoystick:
        std::memcpy(pData, &d->stJoystick, sizeof(d->stJoystick));
        break;
    }
    return DI_OK;
}

bool ScriptedSource::GetObjectName(u32 ulToken, DataFormatKind eKind, u32 ulOffset, char16_t* pName, u32 ulCapacity)
{
    Device* d = Find(ulToken);
    if (!d)
        return false;
    char text[32];
    switch (eKind) {
    case FormatKeyboard:
        if (ulOffset == 0 || ulOffset > 255)
            return false;
        std::snprintf(text, sizeof(text), "Key %u", ulOffset);
        break;
    case FormatMouse2:
        if (ulOffset < DIMOFS_BUTTON0)
            std::snprintf(text, sizeof(text), "%s", ulOffset == DIMOFS_X ? "X-axis" : ulOffset == DIMOFS_Y ? "Y-axis" : "Wheel");
        else if (ulOffset < DIMOFS_BUTTON0 + 8)
            std::snprintf(text, sizeof(text), "Button %u", ulOffset - DIMOFS_BUTTON0);
        else
            return false;
        break;
    case FormatJoystick: {
        static const char* const s_axisNames[8] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                   "Y Rotation", "Z Rotation", "Slider", "Slider"};
        if (ulOffset < DIJOFS_POV0) {
            if (ulOffset % 4 || !(d->ulAxes & (1u << (ulOffset / 4))))
                return false;
            std::snprintf(text, sizeof(text), "%s", s_axisNames[ulOffset / 4]);
        } else if (ulOffset < DIJOFS_BUTTON0) {
            u32 pov = (ulOffset - DIJOFS_POV0) / 4;
            if ((ulOffset - DIJOFS_POV0) % 4 || pov >= d->ulPovs)
                return false;
            std::snprintf(text, sizeof(text), "Hat %u", pov);
        } else {
            u32 button = ulOffset - DIJOFS_BUTTON0;
            if (button >= d->ulButtons)
                return false;
            std::snprintf(text, sizeof(text), "Button %u", button);
        }
        break;
    }
    }
    CopyText(pName, ulCapacity, text);
    return true;
}

bool ScriptedSource::GetPnpDeviceIds(std::vector<std::u16string>& rIds)
{
    if (!m_bPnpAvailable)
        return false;
    rIds = m_pnpIds;
    return true;
}

HWND ScriptedSource::GetParent(HWND hWnd)
{
    auto it = m_parents.find(hWnd);
    return it == m_parents.end() ? nullptr : it->second;
}

bool ScriptedSource::HasChildStyle(HWND hWnd)
{
    return std::find(m_childStyled.begin(), m_childStyled.end(), hWnd) != m_childStyled.end();
}

bool ScriptedSource::IsForegroundWindow(HWND hWnd)
{
    return hWnd && hWnd == m_hForeground;
}

bool ScriptedSource::GetCursorPos(s32* plX, s32* plY)
{
    *plX = m_lCursorX;
    *plY = m_lCursorY;
    return true;
}

bool ScriptedSource::SetCursorPos(s32 lX, s32 lY)
{
    m_lCursorX = lX;
    m_lCursorY = lY;
    return true;
}

bool ScriptedSource::ClipCursorToClient(HWND hWnd)
{
    m_hClipWindow = hWnd;
    return hWnd != nullptr;
}

bool ScriptedSource::ReleaseCursorClip()
{
    m_hClipWindow = nullptr;
    return true;
}

bool ScriptedSource::GetMouseSpeed(s32* plSpeed)
{
    if (!m_bMouseSpeedKnown)
        return false;
    *plSpeed = m_lMouseSpeed;
    return true;
}

}  // namespace DInput
