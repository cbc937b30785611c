/*
 * Joins the device sets behind one manager and routes each call to the set named in the handle's
 * upper half, or to all sets. An update clears the connection lists, then polls the sets in index
 * order while they append their arrivals and losses. Press and release queries compare a set's
 * current state with its previous one, so they depend on one update per frame. Set 0 is
 * DirectInput and set 1 the pads; a null set is skipped but keeps its index. Handle 0 means no
 * device, as device numbers start at 1.
 */
#include "engine/foundation/inp_manager.h"

#include "engine/foundation/eng_language.h"
#include "engine/foundation/inp_dinput_set.h"
#include "engine/foundation/inp_xinput_pads.h"

#include <new>

namespace {

INP_cl_Manager* g_poManager = nullptr;

// Inclusive: exactly 0.75 passes, in either direction.
constexpr float c_fEdgeThreshold = 0.75f;

// Calls f(set, device number) for every connected device of every set.
template <class F>
void ForEachConnected(INP_cl_DeviceSet* const* apoSets, u16 uwSetCount, F f)
{
    // The count is read once per set, before f runs on that set's devices.
    for (u16 i = 0; i < uwSetCount; ++i) {
        INP_cl_DeviceSet* set = apoSets[i];
        if (!set)
            continue;
        u16 count = set->uwGetConnectedCount();
        for (u16 n = 0; n < count; ++n)
            f(set, set->uwGetConnectedDevice(n));
    }
}

}  // namespace

INP_cl_Manager* INP_fn_pGetManager()
{
    return g_poManager;
}

// A later call gives back the existing manager and ignores its hInstance. The manager may exist
// with null sets, since their memory is requested separately.
INP_cl_Manager* INP_fn_pCreateManager(void* hInstance)
{
    if (!g_poManager)
        g_poManager = new (std::nothrow) INP_cl_Manager(hInstance);
    return g_poManager;
}

// Does nothing when no manager exists. The global pointer stays set while the destructor runs and
// is cleared afterwards, so a new manager can be created later.
void INP_fn_vDeleteManager()
{
    delete g_poManager;
    g_poManager = nullptr;
}

// 0.8 passes types 0 and 2, -0.8 passes types 0 and 1. NaN fails every comparison, and an unknown
// type answers false.
bool INP_fn_bTestValue(float fValue, u32 ulTestType)
{
    switch (ulTestType) {
    case 0:
        return fValue >= c_fEdgeThreshold || fValue <= -c_fEdgeThreshold;
    case 1:
        return fValue <= -c_fEdgeThreshold;
    case 2:
        return fValue >= c_fEdgeThreshold;
    default:
        return false;
    }
}

INP_cl_Manager::INP_cl_Manager(void* hInstance)
{
    // The element size must match the one vAppend pushes with. The lists are set up before the
    // sets, because the pad set receives this manager while it is still being constructed.
    ENG_fn_bArrayResize(&m_stDisconnected, sizeof(u32), 16);
    ENG_fn_bArrayResize(&m_stConnected, sizeof(u32), 16);
    INP_fn_vCreateDevices(hInstance);
}

INP_cl_Manager::~INP_cl_Manager()
{
    // The sets go first, so the lists still exist while they are torn down.
    vDestroySets();
    ENG_fn_vArrayFree(&m_stDisconnected);
    ENG_fn_vArrayFree(&m_stConnected);
}

void INP_cl_Manager::vDestroySets()
{
    for (u16 i = 0; i < m_uwSetCount; ++i) {
        delete m_apoSets[i];
        m_apoSets[i] = nullptr;
    }
    // Back to zero so that INP_fn_vCreateDevices fills from index 0 again and the set indexes
    // inside handles keep their meaning.
    m_uwSetCount = 0;
}

// Handles kept from before this call may name other devices afterwards, since the new sets number
// their devices afresh.
void INP_cl_Manager::INP_fn_vCreateDevices(void* hInstance)
{
    vDestroySets();
    // A set without memory stays a null entry that is still counted, so the
    // pad set keeps its index 1.
    m_apoSets[m_uwSetCount++] = new (std::nothrow) INP_cl_DirectInputDevices(hInstance);
    m_apoSets[m_uwSetCount++] = new (std::nothrow) INP_cl_XInputPads(this);
}

void INP_cl_Manager::vAppend(ENG_st_Array* pArray, u32 ulHandle)
{
    ENG_fn_pArrayPush(pArray, sizeof(u32), &ulHandle);
}

// A set knows its own device numbers but not its index, so the upper half comes from
// m_uwUpdatingSet. That field is meaningful just while INP_fn_vUpdate polls the set: number 2 from
// set 1 is stored as 0x00010002.
void INP_cl_Manager::vAddDisconnected(u16 uwDevice)
{
    vAppend(&m_stDisconnected, static_cast<u32>(m_uwUpdatingSet) << 16 | uwDevice);
}

void INP_cl_Manager::vAddConnected(u16 uwDevice)
{
    vAppend(&m_stConnected, static_cast<u32>(m_uwUpdatingSet) << 16 | uwDevice);
}

void INP_cl_Manager::INP_fn_vUpdate(float fDt)
{
    // Emptied at the start, so the lists stay readable until the next update begins.
    m_stDisconnected.m_ulCount = 0;
    m_stConnected.m_ulCount = 0;
    // Fixes the focus for the frame; INP_fn_vSetFocus can still change both copies in between.
    m_ucFrameFocus = m_ucFocus;
    u32 connected = 0;
    for (u16 i = 0; i < m_uwSetCount; ++i) {
        INP_cl_DeviceSet* set = m_apoSets[i];
        if (!set)
            continue;
        // Must be set before the set is polled, because the handles it reports are built from it.
        m_uwUpdatingSet = i;
        set->vUpdate(fDt, this);
        connected += set->uwGetConnectedCount();
    }
    // Adds up the time without any connected device, which INP_fn_fGetIdleTime falls back on. One
    // connected device sets it back to zero.
    if (connected > 0)
        m_fNoDeviceTime = 0.0f;
    else
        m_fNoDeviceTime += fDt;
}

// Handle 0 gives set 0 here, not null; the DirectInput set then rejects device number 0 by itself.
INP_cl_DeviceSet* INP_cl_Manager::INP_fn_poGetSet(u32 ulHandle) const
{
    u32 index = ulHandle >> 16;
    return index < m_uwSetCount ? m_apoSets[index] : nullptr;
}

u16 INP_cl_Manager::INP_fn_uwGetDeviceCount()
{
    u32 total = 0;
    for (u16 i = 0; i < m_uwSetCount; ++i)
        if (m_apoSets[i])
            total += m_apoSets[i]->uwGetConnectedCount();
    return static_cast<u16>(total);
}

// Numbers all connected devices in one row, set after set. With 3 in set 0 and 2 in set 1, uwN 4
// passes set 0, leaves before at 3 and asks set 1 for its device 1. The order shifts when a device
// comes or goes, so keep the handle, not uwN.
u32 INP_cl_Manager::INP_fn_ulGetDeviceByNumber(u16 uwN)
{
    u32 before = 0;
    for (u16 i = 0; i < m_uwSetCount; ++i) {
        INP_cl_DeviceSet* set = m_apoSets[i];
        if (!set)
            continue;
        u32 count = set->uwGetConnectedCount();
        if (uwN < before + count) {
            u16 number = set->uwGetConnectedDevice(static_cast<u16>(uwN - before));
            // Without this test, a missing device in set 1 would give 0x00010000, which does not
            // read as "none".
            return number ? static_cast<u32>(i) << 16 | number : 0;
        }
        before += count;
    }
    return 0;
}

// The first match wins, with DirectInput searched before the pads. A null set counts as zero
// devices, so the inner loop does not touch it.
u32 INP_cl_Manager::INP_fn_ulFindDeviceByGuid(const char* szGuid)
{
    ENG_st_Guid guid;
    ENG_fn_vTextToGuid(szGuid, &guid);
    for (u16 i = 0; i < m_uwSetCount; ++i) {
        INP_cl_DeviceSet* set = m_apoSets[i];
        u16 count = set ? set->uwGetConnectedCount() : 0;
        for (u16 n = 0; n < count; ++n) {
            u16 number = set->uwGetConnectedDevice(n);
            const ENG_st_Guid* g = set->pGetInstanceGuid(number);
            if (g && ENG_fn_bGuidEqual(g, &guid))
                return static_cast<u32>(i) << 16 | number;
        }
    }
    return 0;
}

// The DirectInput set answers 0 to every code, so the search moves on to the pads.
u32 INP_cl_Manager::INP_fn_ulFindDeviceByCode(u32 ulCode)
{
    for (u16 i = 0; i < m_uwSetCount; ++i) {
        if (!m_apoSets[i])
            continue;
        if (u16 number = m_apoSets[i]->uwFindByCode(ulCode))
            return static_cast<u32>(i) << 16 | number;
    }
    return 0;
}

// The device used most recently decides: idle times of 4.0 and 1.5 give 1.5. The flag lets the
// first device set the minimum, whatever its value.
float INP_cl_Manager::INP_fn_fGetIdleTime()
{
    bool any = false;
    float smallest = 0.0f;
    ForEachConnected(m_apoSets, m_uwSetCount, [&](INP_cl_DeviceSet* set, u16 number) {
        float idle = set->fGetIdleTime(number);
        if (!any || idle < smallest)
            smallest = idle;
        any = true;
    });
    return any ? smallest : m_fNoDeviceTime;
}

// True when the test passes now and failed in the previous frame. With type 2, 0.2 then 0.9 is a
// press, and staying at 0.9 is not. With type 0, a swing from 0.9 to -0.9 passes in both frames
// and gives no press.
bool INP_cl_Manager::INP_fn_bIsControlPressed(u32 ulHandle, u32 ulControl, u32 ulTestType)
{
    INP_cl_DeviceSet* set = INP_fn_poGetSet(ulHandle);
    u16 number = static_cast<u16>(ulHandle & 0xFFFF);
    return set && set->bTestControl(number, ulControl, ulTestType, false) &&
           !set->bTestControl(number, ulControl, ulTestType, true);
}

// The reverse of INP_fn_bIsControlPressed: 0.9 then 0.5 is a release. A DirectInput device that
// disconnects gives none, because its test then fails for both frames.
bool INP_cl_Manager::INP_fn_bIsControlReleased(u32 ulHandle, u32 ulControl, u32 ulTestType)
{
    INP_cl_DeviceSet* set = INP_fn_poGetSet(ulHandle);
    u16 number = static_cast<u16>(ulHandle & 0xFFFF);
    return set && set->bTestControl(number, ulControl, ulTestType, true) &&
           !set->bTestControl(number, ulControl, ulTestType, false);
}

void INP_cl_Manager::INP_fn_vResetAllStates()
{
    ForEachConnected(m_apoSets, m_uwSetCount, [](INP_cl_DeviceSet* set, u16 number) { set->vClearState(number); });
    m_ulTextLength = 0;
}

void INP_cl_Manager::INP_fn_vResetDeviceState(u32 ulHandle)
{
    INP_cl_DeviceSet* set = INP_fn_poGetSet(ulHandle);
    if (!set)
        return;
    u16 number = static_cast<u16>(ulHandle & 0xFFFF);
    set->vClearState(number);
    // Typed text counts as keyboard state, so resetting another device keeps it. A number that
    // names no connected device has no keyboard category and keeps it too.
    if (set->ucGetCategory(number) == INP_e_CategoryKeyboard)
        m_ulTextLength = 0;
}

// Sets that have no use for a window inherit an empty method, so the call can go to all of them.
// The same holds for the mouse and release calls below.
void INP_cl_Manager::INP_fn_vSetWindow(void* hWnd)
{
    for (u16 i = 0; i < m_uwSetCount; ++i)
        if (m_apoSets[i])
            m_apoSets[i]->vSetWindow(hWnd);
}

void INP_cl_Manager::INP_fn_vRequestExclusiveMouse()
{
    for (u16 i = 0; i < m_uwSetCount; ++i)
        if (m_apoSets[i])
            m_apoSets[i]->vRequestExclusiveMouse();
}

void INP_cl_Manager::INP_fn_vReleaseDevices()
{
    for (u16 i = 0; i < m_uwSetCount; ++i)
        if (m_apoSets[i])
            m_apoSets[i]->vReleaseDevices();
}

void INP_cl_Manager::INP_fn_vReleaseExclusiveMouse()
{
    for (u16 i = 0; i < m_uwSetCount; ++i)
        if (m_apoSets[i])
            m_apoSets[i]->vReleaseExclusiveMouse();
}

void INP_cl_Manager::INP_fn_vAddTextChar(char16_t wcChar)
{
    // Control characters other than backspace, tab, line feed and carriage
    // return are dropped before anything moves, so an ignored character never
    // pushes text out of a full buffer.
    if (wcChar < 32 && wcChar != 8 && wcChar != 9 && wcChar != 10 && wcChar != 13)
        return;
    if (wcChar == 10)
        wcChar = 13;
    // A full buffer drops its oldest character: 64 characters move down by one, the length becomes
    // 63, and the new one goes in at index 63.
    if (m_ulTextLength >= c_ulTextCapacity) {
        for (u32 i = 1; i < c_ulTextCapacity; ++i)
            m_awcText[i - 1] = m_awcText[i];
        m_ulTextLength = c_ulTextCapacity - 1;
    }
    m_awcText[m_ulTextLength++] = wcChar;
}

void INP_cl_Manager::INP_fn_vPlayVibration(u32 ulHandle, u8 ucSlot, MTH_st_SharedAnimValue* pLeft,
                                           MTH_st_SharedAnimValue* pRight, float fDuration, float fFadeIn,
                                           float fFadeOut)
{
    if (INP_cl_DeviceSet* set = INP_fn_poGetSet(ulHandle))
        set->vPlayVibration(static_cast<u16>(ulHandle & 0xFFFF), ucSlot, pLeft, pRight, fDuration, fFadeIn, fFadeOut);
}

// Handle 0 stops the slot on every connected device instead of on one.
void INP_cl_Manager::INP_fn_vStopVibration(u32 ulHandle, u8 ucSlot, float fFadeTime)
{
    if (ulHandle != 0) {
        if (INP_cl_DeviceSet* set = INP_fn_poGetSet(ulHandle))
            set->vStopVibration(static_cast<u16>(ulHandle & 0xFFFF), ucSlot, fFadeTime);
        return;
    }
    ForEachConnected(m_apoSets, m_uwSetCount,
                     [=](INP_cl_DeviceSet* set, u16 number) { set->vStopVibration(number, ucSlot, fFadeTime); });
}

void INP_cl_Manager::INP_fn_vPauseVibration()
{
    ForEachConnected(m_apoSets, m_uwSetCount, [](INP_cl_DeviceSet* set, u16 number) { set->vPauseVibration(number); });
}

void INP_cl_Manager::INP_fn_vResumeVibration()
{
    ForEachConnected(m_apoSets, m_uwSetCount, [](INP_cl_DeviceSet* set, u16 number) { set->vResumeVibration(number); });
}

// INP_fn_vUpdate does not call this itself; INP_fn_vFocusLost does, to send the change at once.
void INP_cl_Manager::INP_fn_vApplyVibration()
{
    for (u16 i = 0; i < m_uwSetCount; ++i)
        if (m_apoSets[i])
            m_apoSets[i]->vApplyVibration();
}

void INP_cl_Manager::INP_fn_vSetVibration(u32 ulHandle, s32 lMotor, float fStrength)
{
    // Checked before the cast to u8, which would turn 256 into motor 0.
    if (lMotor != 0 && lMotor != 1)
        return;
    // NaN holds the motor still.
    const float f = fStrength > 0.0f ? (fStrength < 1.0f ? fStrength : 1.0f) : 0.0f;
    if (INP_cl_DeviceSet* set = INP_fn_poGetSet(ulHandle))
        set->vSetVibration(static_cast<u16>(ulHandle & 0xFFFF), static_cast<u8>(lMotor), f);
}

// Writes both copies, so a change shows in the current frame without waiting for the next update.
void INP_cl_Manager::INP_fn_vSetFocus(bool bFocus)
{
    m_ucFocus = m_ucFrameFocus = bFocus ? 1 : 0;
}

void INP_cl_Manager::INP_fn_vFocusGained(void* hWnd)
{
    if (m_ucFocus)
        return;
    INP_fn_vSetWindow(hWnd);
    INP_fn_vSetFocus(true);
}

// A repeated loss does nothing. The release also makes the DirectInput set forget its window,
// which INP_fn_vFocusGained hands back.
void INP_cl_Manager::INP_fn_vFocusLost()
{
    if (!m_ucFocus)
        return;
    INP_fn_vReleaseDevices();
    INP_fn_vSetFocus(false);
    INP_fn_vApplyVibration();
}
