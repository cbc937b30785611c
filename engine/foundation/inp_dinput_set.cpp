/*
 * Keeps a table of DirectInput devices and answers the manager's queries from it. Enumeration runs
 * from the constructor and from vRefresh: it opens WMI, lets DirectInput hand each attached device
 * to lOnDevice, publishes the new count under the lock and closes WMI again. Slots are appended
 * and not reused, so a device keeps its number until the set is destroyed. vUpdate acquires and
 * reads the usable devices and reports arrivals and losses to the manager. The queries by device
 * number go through poConnected, which wants a device that is both usable and reported.
 */
#include "engine/foundation/inp_dinput_set.h"

#include "engine/foundation/inp_device.h"

#include <new>

using namespace DInput;

namespace {

// Finds the first occurrence, case-sensitive. The inner loop cannot run past the end of pText,
// because the terminator differs from the part character it is compared with.
const char16_t* FindText(const char16_t* pText, const char16_t* pPart)
{
    for (; *pText; ++pText) {
        u32 i = 0;
        while (pPart[i] && pText[i] == pPart[i])
            ++i;
        if (!pPart[i])
            return pText;
    }
    return nullptr;
}

// The id after the prefix, read as a hex field of at most four digits (0 when
// the prefix or the digits are missing).
u32 ReadId(const char16_t* pText, const char16_t* pPrefix)
{
    const char16_t* p = FindText(pText, pPrefix);
    if (!p)
        return 0;
    // The match begins with the prefix itself, so this stops at the prefix's own underscore and
    // the step after it lands on the first digit. A prefix must therefore contain an underscore.
    while (*p && *p != u'_')
        ++p;
    ++p;
    while (*p == u' ' || *p == u'\t')
        ++p;
    u32 value = 0;
    // Each digit shifts the earlier ones up by four bits: 1A2B builds 0x1, 0x1A, 0x1A2, 0x1A2B.
    // Any other character ends the field early, so "1A&" gives 0x1A.
    for (u32 n = 0; n < 4; ++n, ++p) {
        char16_t c = *p;
        u32 digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = value << 4 | digit;
    }
    return value;
}

// The types that are held as INP_cl_Joystick and tested against XInput first.
bool IsGameController(u32 ulType)
{
    return ulType == DI8DEVTYPE_JOYSTICK || ulType == DI8DEVTYPE_GAMEPAD || ulType == DI8DEVTYPE_DRIVING ||
           ulType == DI8DEVTYPE_FLIGHT || ulType == DI8DEVTYPE_1STPERSON || ulType == DI8DEVTYPE_SUPPLEMENTAL;
}

// The numbers are INP_e_Kind values: 5 joystick, 2 gamepad, 3 wheel. Every other type, keyboards
// and mice included, gets 1, INP_e_KindOther.
u32 ControllerKindOf(u32 ulType)
{
    switch (ulType) {
    case DI8DEVTYPE_JOYSTICK:
    case DI8DEVTYPE_FLIGHT:
        return 5;
    case DI8DEVTYPE_GAMEPAD:
        return 2;
    case DI8DEVTYPE_DRIVING:
        return 3;
    default:
        return 1;
    }
}

}  // namespace

INP_cl_DirectInputDevices::INP_cl_DirectInputDevices(void* hInstance)
{
    // A failure leaves the pointer null, which vRefresh and the destructor test before they use
    // it.
    if (Failed(DirectInput8Create(hInstance, DIRECTINPUT_VERSION, &m_poDirectInput, nullptr))) {
        m_poDirectInput = nullptr;
        return;
    }
    vEnumerate();
}

INP_cl_DirectInputDevices::~INP_cl_DirectInputDevices()
{
    // The devices go before DirectInput is released, since they were created through it.
    for (INP_cl_Device*& d : m_apoDevices) {
        delete d;
        d = nullptr;
    }
    vCloseWmi();
    if (m_poDirectInput)
        m_poDirectInput->Release();
    m_poDirectInput = nullptr;
}

// Each step needs the one before it. On an early return m_poWbemEnum is still null, which is what
// bIsXInputDevice tests, and whatever was opened stays in the members for vCloseWmi.
void INP_cl_DirectInputDevices::vOpenWmi()
{
    // COM counts successful initialisations per thread, and each needs one CoUninitialize. The
    // call fails when the thread already runs in another apartment mode; the flag then stays 0 and
    // vCloseWmi leaves that count alone.
    m_ucComInitialised = Succeeded(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) ? 1 : 0;
    m_bstrNamespace = SysAllocString(u"\\\\.\\root\\cimv2");
    m_bstrClassName = SysAllocString(u"Win32_PNPEntity");
    m_bstrDeviceId = SysAllocString(u"DeviceID");
    // Any step that fails leaves the rest out: the XInput test then finds no
    // XInput device.
    if (!m_bstrNamespace || !m_bstrClassName || !m_bstrDeviceId)
        return;
    if (Failed(CreateWbemLocator(&m_poWbemLocator)))
        return;
    if (Failed(m_poWbemLocator->ConnectServer(m_bstrNamespace, nullptr, nullptr, nullptr,
                                              WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr, &m_poWbemServices)))
        return;
    if (Failed(CoSetProxyBlanket(m_poWbemServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return;
    if (Failed(m_poWbemServices->CreateInstanceEnum(m_bstrClassName, 0, nullptr, &m_poWbemEnum)))
        m_poWbemEnum = nullptr;
}

// Works from whatever stage vOpenWmi reached, and again from the destructor after everything is
// closed: null interfaces are skipped, SysFreeString accepts null, and the members are nulled
// afterwards.
void INP_cl_DirectInputDevices::vCloseWmi()
{
    if (m_poWbemEnum)
        m_poWbemEnum->Release();
    if (m_poWbemServices)
        m_poWbemServices->Release();
    if (m_poWbemLocator)
        m_poWbemLocator->Release();
    m_poWbemEnum = nullptr;
    m_poWbemServices = nullptr;
    m_poWbemLocator = nullptr;
    SysFreeString(m_bstrNamespace);
    SysFreeString(m_bstrClassName);
    SysFreeString(m_bstrDeviceId);
    m_bstrNamespace = m_bstrClassName = m_bstrDeviceId = nullptr;
    // Comes after the releases, because COM objects must be let go before their thread leaves COM.
    if (m_ucComInitialised)
        CoUninitialize();
    m_ucComInitialised = 0;
}

// Looks for a plug-and-play entity whose id holds IG_ and whose vendor and product match. The
// answer is per product, not per unit: two identical controllers get the same one.
bool INP_cl_DirectInputDevices::bIsXInputDevice(const GUID& guidProduct)
{
    if (!m_poWbemEnum)
        return false;
    // One enumerator serves all controllers of an enumeration, so each test has to rewind it.
    m_poWbemEnum->Reset();
    bool found = false;
    IWbemClassObject* objects[16];
    while (!found) {
        u32 returned = 0;
        // Waits up to ten seconds for a batch of at most 16. A short batch is still processed; a
        // failure or an empty batch ends the search.
        if (Failed(m_poWbemEnum->Next(10000, 16, objects, &returned)) || returned == 0)
            break;
        for (u32 i = 0; i < returned; ++i) {
            VARIANT value;
            VariantInit(&value);
            // After a match the rest of the batch skips this test but still reaches the release
            // below, since Next handed over a reference to each object.
            if (!found && Succeeded(objects[i]->Get(m_bstrDeviceId, 0, &value, nullptr, nullptr)) &&
                value.vt == VT_BSTR && value.bstrVal && FindText(value.bstrVal, u"IG_")) {
                // An XInput device path: its ids name the product.
                u32 vendor = ReadId(value.bstrVal, u"VID_");
                u32 product = ReadId(value.bstrVal, u"PID_");
                // The first GUID field holds the product in its high half and the vendor in its
                // low half: VID_1A2B with PID_3C4D compares as 0x3C4D1A2B.
                found = (product << 16 | vendor) == guidProduct.Data1;
            }
            VariantClear(&value);
            objects[i]->Release();
        }
    }
    return found;
}

// DirectInput takes a plain function pointer, so the object travels in pRef, which vEnumerate sets
// to this.
s32 INP_cl_DirectInputDevices::lEnumCallback(const DIDEVICEINSTANCEW* pInstance, void* pRef)
{
    return static_cast<INP_cl_DirectInputDevices*>(pRef)->lOnDevice(*pInstance);
}

// Filters the device by type, matches it against the table, then appends it. A skipped device
// answers DIENUM_CONTINUE so that the listing goes on; a full table or lack of memory ends it.
s32 INP_cl_DirectInputDevices::lOnDevice(const DIDEVICEINSTANCEW& rInstance)
{
    // dwDevType also carries a subtype, so comparisons use the extracted type while m_ulDeviceType
    // keeps the whole value.
    u32 type = GetDeviceType(rInstance.dwDevType);
    if (IsGameController(type)) {
        // XInput serves it: it is listed once, in the pad set.
        if (bIsXInputDevice(rInstance.guidProduct))
            return DIENUM_CONTINUE;
    } else if (type != DI8DEVTYPE_KEYBOARD && type != DI8DEVTYPE_MOUSE && type != DI8DEVTYPE_SCREENPOINTER) {
        return DIENUM_CONTINUE;
    }
    ENG_st_Guid guid = INP_fn_stEngineGuid(rInstance.guidInstance);
    // Runs to m_uwFoundCount rather than the published count, so it also covers devices appended
    // earlier in this enumeration.
    for (u16 i = 0; i < m_uwFoundCount; ++i) {
        INP_cl_Device* d = m_apoDevices[i];
        if (d && ENG_fn_bGuidEqual(&d->m_stInstanceGuid, &guid)) {
            if (!d->bIsUsable())
                d->bCreate(m_poDirectInput);
            return DIENUM_CONTINUE;
        }
    }
    if (m_uwFoundCount >= c_uwMaxDevices)
        return DIENUM_STOP;
    INP_cl_Device* d;
    if (type == DI8DEVTYPE_MOUSE || type == DI8DEVTYPE_SCREENPOINTER)
        d = new (std::nothrow) INP_cl_Mouse();
    else if (type == DI8DEVTYPE_KEYBOARD)
        d = new (std::nothrow) INP_cl_Keyboard();
    else
        d = new (std::nothrow) INP_cl_Joystick();
    if (!d)
        return DIENUM_STOP;
    d->m_stInstanceGuid = guid;
    d->m_stProductGuid = INP_fn_stEngineGuid(rInstance.guidProduct);
    d->m_ulDeviceType = rInstance.dwDevType;
    d->m_ulControllerKind = ControllerKindOf(type);
    // Kept even when it cannot be created now: a refresh tries again.
    d->bCreate(m_poDirectInput);
    // The slot fixes the device number: slot 0 is number 1. The entry lies beyond m_uwDeviceCount
    // until vEnumerate publishes the count.
    m_apoDevices[m_uwFoundCount++] = d;
    return DIENUM_CONTINUE;
}

// WMI has to be open around EnumDevices, because the callback tests controllers with it while the
// listing runs.
void INP_cl_DirectInputDevices::vEnumerate()
{
    vOpenWmi();
    m_poDirectInput->EnumDevices(DI8DEVCLASS_ALL, &INP_cl_DirectInputDevices::lEnumCallback, this, DIEDFL_ATTACHEDONLY);
    {
        // Published once the listing is over, so a reader gets either the old count or the
        // complete new one. m_uwFoundCount carries on from the last enumeration, so the count does
        // not shrink.
        std::lock_guard<std::mutex> guard(m_oLock);
        m_uwDeviceCount = m_uwFoundCount;
    }
    vCloseWmi();
}

void INP_cl_DirectInputDevices::vRefresh()
{
    if (m_poDirectInput)
        vEnumerate();
}

u16 INP_cl_DirectInputDevices::uwGetDeviceCount()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_uwDeviceCount;
}

// Takes each usable device through report, acquire and read. One that turns unusable on the way is
// listed as disconnected in the same update, even if it was listed as connected a moment before.
void INP_cl_DirectInputDevices::vUpdate(float fDt, INP_cl_Manager* poManager)
{
    u16 count = uwGetDeviceCount();
    m_uwDevicesThisUpdate = count;
    u16 connected = 0;
    for (u16 i = 0; i < count; ++i) {
        INP_cl_Device* d = m_apoDevices[i];
        // An unusable device keeps its slot and number; lOnDevice tries to create it again when a
        // refresh lists it.
        if (!d || !d->bIsUsable())
            continue;
        u16 number = static_cast<u16>(i + 1);
        if (!d->m_ucReported) {
            poManager->vAddConnected(number);
            d->m_ucReported = 1;
        }
        ++connected;
        if (d->bAcquire(m_hWindow, m_ucExclusiveMouse != 0)) {
            if (d->bReadFrame(fDt))
                continue;
            // A read that failed but kept the device: its state is not
            // trusted, and left as it was it would show last frame's edges
            // again. It reads released, as an unacquired device does.
            if (d->bIsUsable())
                d->vSkipFrame(fDt);
        } else if (d->bIsUsable()) {
            d->vSkipFrame(fDt);
        }
        if (!d->bIsUsable()) {
            --connected;
            poManager->vAddDisconnected(number);
        }
    }
    // Stored at the end, so uwGetConnectedCount gives the previous update's total while this loop
    // runs.
    m_uwConnectedCount = connected;
}

INP_cl_Device* INP_cl_DirectInputDevices::poGetDevice(u16 uwDevice)
{
    // Number 0 gives null, and number 3 reads slot 2.
    return uwDevice >= 1 && uwDevice <= uwGetDeviceCount() ? m_apoDevices[uwDevice - 1] : nullptr;
}

INP_cl_Device* INP_cl_DirectInputDevices::poConnected(u16 uwDevice)
{
    INP_cl_Device* d = poGetDevice(uwDevice);
    // vUpdate sets m_ucReported when it lists the device as connected, so queries and the
    // connected list agree.
    return d && d->bIsUsable() && d->m_ucReported ? d : nullptr;
}

u16 INP_cl_DirectInputDevices::uwGetConnectedDevice(u16 uwN)
{
    u16 count = uwGetDeviceCount();
    for (u16 i = 0; i < count; ++i) {
        INP_cl_Device* d = m_apoDevices[i];
        // uwN drops just for connected devices, as its test comes last. With slots 0 and 2
        // connected, uwN 1 becomes 0 at slot 0, slot 1 leaves it alone, and slot 2 answers number
        // 3.
        if (d && d->bIsUsable() && d->m_ucReported && uwN-- == 0)
            return static_cast<u16>(i + 1);
    }
    return 0;
}

u8 INP_cl_DirectInputDevices::ucGetCategory(u16 uwDevice)
{
    INP_cl_Device* d = poConnected(uwDevice);
    // 1 is INP_e_CategoryNone.
    return d ? d->ucGetCategory() : 1;
}

u8 INP_cl_DirectInputDevices::ucGetControllerKind(u16 uwDevice)
{
    INP_cl_Device* d = poConnected(uwDevice);
    return d ? static_cast<u8>(d->m_ulControllerKind) : 1;
}

u8 INP_cl_DirectInputDevices::ucGetConnectionState(u16 uwDevice)
{
    return poConnected(uwDevice) ? 1 : 0;
}

const ENG_st_Guid* INP_cl_DirectInputDevices::pGetInstanceGuid(u16 uwDevice)
{
    INP_cl_Device* d = poConnected(uwDevice);
    return d ? &d->m_stInstanceGuid : nullptr;
}

const char16_t* INP_cl_DirectInputDevices::pwszGetName(u16 uwDevice)
{
    INP_cl_Device* d = poConnected(uwDevice);
    return d ? d->pwszGetName() : u"";
}

float INP_cl_DirectInputDevices::fGetIdleTime(u16 uwDevice)
{
    INP_cl_Device* d = poConnected(uwDevice);
    return d ? d->m_fIdleTime : -1.0f;
}

u32 INP_cl_DirectInputDevices::ulGetControlCount(u16 uwDevice)
{
    INP_cl_Device* d = poConnected(uwDevice);
    return d ? d->ulGetControlCount() : 0;
}

u8 INP_cl_DirectInputDevices::ucGetControlKind(u16 uwDevice, u32 ulControl)
{
    INP_cl_Device* d = poConnected(uwDevice);
    return d ? d->ucGetControlKind(ulControl) : 0;
}

float INP_cl_DirectInputDevices::fGetValue(u16 uwDevice, u32 ulControl)
{
    INP_cl_Device* d = poConnected(uwDevice);
    // false asks for this frame's value; bTestControl passes on its own choice of frame.
    return d ? d->fGetValue(ulControl, false) : 0.0f;
}

const char16_t* INP_cl_DirectInputDevices::pwszGetControlName(u16 uwDevice, u32 ulControl)
{
    INP_cl_Device* d = poConnected(uwDevice);
    return d ? d->pwszGetControlName(ulControl) : u"";
}

s32 INP_cl_DirectInputDevices::lGetStandardControl(u16 uwDevice, u32 ulAction)
{
    INP_cl_Device* d = poConnected(uwDevice);
    return d ? d->lGetStandardControl(ulAction) : -1;
}

bool INP_cl_DirectInputDevices::bTestControl(u16 uwDevice, u32 ulControl, u32 ulTestType, bool bPrevious)
{
    INP_cl_Device* d = poConnected(uwDevice);
    // An unconnected device fails for both frames, so the manager sees neither a press nor a
    // release on it.
    return d && INP_fn_bTestValue(d->fGetValue(ulControl, bPrevious), ulTestType);
}

void INP_cl_DirectInputDevices::vClearState(u16 uwDevice)
{
    if (INP_cl_Device* d = poConnected(uwDevice))
        d->vClearState(false);
}

// Goes through every held slot, connected or not, and leaves game controllers alone. The window is
// forgotten too, so it has to be set again, as INP_fn_vFocusGained does.
void INP_cl_DirectInputDevices::vReleaseDevices()
{
    u16 count = uwGetDeviceCount();
    for (u16 i = 0; i < count; ++i) {
        INP_cl_Device* d = m_apoDevices[i];
        if (d && (d->ucGetCategory() == INP_e_CategoryKeyboard || d->ucGetCategory() == INP_e_CategoryMouse))
            d->vRelease(nullptr, false);
    }
    m_hWindow = nullptr;
}

void INP_cl_DirectInputDevices::vReleaseExclusiveMouse()
{
    u16 count = uwGetDeviceCount();
    for (u16 i = 0; i < count; ++i) {
        INP_cl_Device* d = m_apoDevices[i];
        if (d && d->ucGetCategory() == INP_e_CategoryMouse)
            d->vRelease(m_hWindow, false);
    }
    // The next vUpdate then acquires the mouse without exclusive access. The window is kept,
    // unlike in vReleaseDevices.
    m_ucExclusiveMouse = 0;
}
