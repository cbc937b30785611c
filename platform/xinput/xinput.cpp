/*
 * Checks the arguments of the three XInput calls and hands them to the current source, which is
 * either the installed one or the SDL2 one. The scripted source further down answers from an array
 * of pads that its owner fills in.
 */
#include "platform/xinput/xinput.h"

namespace XInput {

namespace {
// Not owned: an installed source must outlive its use here or be replaced first.
Source* g_pSource = nullptr;
}

void SetSource(Source* pSource)
{
    g_pSource = pSource;
}

Source* GetSource()
{
    return g_pSource ? g_pSource : GetSdlSource();
}

u32 XInputGetState(u32 ulUserIndex, XINPUT_STATE* pState)
{
    // Sources index by user without checking again, so this test has to come first.
    if (ulUserIndex >= XUSER_MAX_COUNT || !pState)
        return ERROR_BAD_ARGUMENTS;
    return GetSource()->GetState(ulUserIndex, pState);
}

u32 XInputSetState(u32 ulUserIndex, XINPUT_VIBRATION* pVibration)
{
    if (ulUserIndex >= XUSER_MAX_COUNT || !pVibration)
        return ERROR_BAD_ARGUMENTS;
    return GetSource()->SetState(ulUserIndex, *pVibration);
}

u32 XInputGetCapabilities(u32 ulUserIndex, u32 ulFlags, XINPUT_CAPABILITIES* pCapabilities)
{
    // Flags may be 0 or XINPUT_FLAG_GAMEPAD; another bit, as in 2, is refused.
    if (ulUserIndex >= XUSER_MAX_COUNT || !pCapabilities || (ulFlags & ~XINPUT_FLAG_GAMEPAD))
        return ERROR_BAD_ARGUMENTS;
    return GetSource()->GetCapabilities(ulUserIndex, ulFlags, pCapabilities);
}

// ---------------------------------------------------------------------------
// Scripted pads

void ScriptedPads::Plug(u32 ulUserIndex, u8 ucSubType)
{
    Pad& p = m_aPads[ulUserIndex];
    // Plugging again clears the earlier state, the vibration count and the capabilities failure.
    p = Pad();
    p.bConnected = true;
    p.stCapabilities.Type = XINPUT_DEVTYPE_GAMEPAD;
    p.stCapabilities.SubType = ucSubType;
    p.stCapabilities.Vibration = {0xFFFF, 0xFFFF};
}

// The packet number is returned as the script left it; nothing here advances it.
u32 ScriptedPads::GetState(u32 ulUserIndex, XINPUT_STATE* pState)
{
    const Pad& p = m_aPads[ulUserIndex];
    if (!p.bConnected)
        return ERROR_DEVICE_NOT_CONNECTED;
    *pState = p.stState;
    return ERROR_SUCCESS;
}

u32 ScriptedPads::SetState(u32 ulUserIndex, const XINPUT_VIBRATION& rVibration)
{
    Pad& p = m_aPads[ulUserIndex];
    if (!p.bConnected)
        return ERROR_DEVICE_NOT_CONNECTED;
    p.stVibration = rVibration;
    ++p.ulVibrationsSent;
    return ERROR_SUCCESS;
}

u32 ScriptedPads::GetCapabilities(u32 ulUserIndex, u32, XINPUT_CAPABILITIES* pCapabilities)
{
    const Pad& p = m_aPads[ulUserIndex];
    // The failure flag affects this call alone, so a pad can still deliver its state.
    if (!p.bConnected || p.bCapabilitiesFail)
        return ERROR_DEVICE_NOT_CONNECTED;
    *pCapabilities = p.stCapabilities;
    return ERROR_SUCCESS;
}

}  // namespace XInput
