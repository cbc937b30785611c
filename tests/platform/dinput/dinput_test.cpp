// The DirectInput stand-in: its interface rules over a scripted source, the
// device-id query, and the SDL2 source headless (events pushed by hand,
// virtual joysticks).
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_script.h"
#include "platform/dinput/dinput_wmi.h"
#include "tests/common/allocation_hook.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace DInput;

namespace {

// Drives the DirectInput interfaces over two device sources: a scripted one, whose devices and
// failures a test sets directly, and the SDL2 one, fed with pushed events and virtual joysticks.
// SetSource picks the source, null meaning SDL2, and has to run before DirectInput8Create, so the
// fixtures call it in SetUp. Most device tests then go the same way: enumerate or name a device,
// create it, set its data format and cooperative level, acquire it and read its state. The
// remaining tests cover the device-id query, the cutting of UTF-8 names and calls that run out of
// memory.
std::vector<DIDEVICEINSTANCEW> EnumerateAll(IDirectInput8* di)
{
    std::vector<DIDEVICEINSTANCEW> out;
    di->EnumDevices(
        DI8DEVCLASS_ALL,
        [](const DIDEVICEINSTANCEW* p, void* ref) {
            // A lambda that captures nothing converts to the plain callback pointer, so the vector
            // arrives through ref instead. The entry is copied, as p belongs to the enumeration.
            static_cast<std::vector<DIDEVICEINSTANCEW>*>(ref)->push_back(*p);
            return DIENUM_CONTINUE;
        },
        &out, DIEDFL_ATTACHEDONLY);
    return out;
}

// Makes names compare by content and not by address. The text must end in a zero.
std::u16string Text(const char16_t* p)
{
    return std::u16string(p);
}

// Each test gets a new fixture object, and with it an empty m_source. TearDown unhooks the source
// before that member is destroyed, so SetSource is not left pointing at a dead object.
class ScriptedDInput : public ::testing::Test {
protected:
    void SetUp() override { SetSource(&m_source); }
    void TearDown() override { SetSource(nullptr); }
    ScriptedSource m_source;
};

}  // namespace

TEST_F(ScriptedDInput, CreateNeedsVersion0800AndClosesWithLastRelease)
{
    IDirectInput8* di = nullptr;
    // An older version is refused before anything is handed out: di stays null.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, &di, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(di, nullptr);
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &di, nullptr), DI_OK);
    EXPECT_EQ(m_source.m_ulOpen, 1u);
    // The keyboard is added after the interface was made and can still be created, so devices are
    // looked up at the time of the call.
    u32 kb = m_source.AddKeyboard();
    IDirectInputDevice8* dev = nullptr;
    ASSERT_EQ(di->CreateDevice(ScriptedSource::InstanceGuid(kb), &dev, nullptr), DI_OK);
    // The device keeps the interface alive.
    di->Release();
    EXPECT_EQ(m_source.m_ulOpen, 1u);
    dev->Release();
    // The device held the last reference to the interface, so its release closes both the device
    // and the source.
    EXPECT_EQ(m_source.m_ulOpen, 0u);
    EXPECT_EQ(m_source.GetDevice(kb).ulOpen, 0u);

    // When the source cannot open, creation itself fails; the error does not wait for the first
    // device.
    m_source.m_bOpenFails = true;
    EXPECT_TRUE(Failed(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &di, nullptr)));
}

TEST_F(ScriptedDInput, EnumerationListsAttachedDevicesAndStops)
{
    u32 kb = m_source.AddKeyboard();
    m_source.AddMouse();
    u32 joy = m_source.AddJoystick(DI8DEVTYPE_GAMEPAD, 0x045E, 0x028E, ScriptedSource::AxisX, 1, 10);
    IDirectInput8* di = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &di, nullptr), DI_OK);
    // Detached after the interface exists, the keyboard drops out of the next enumeration. The
    // mouse and the gamepad remain, in the order they were added.
    m_source.SetAttached(kb, false);
    std::vector<DIDEVICEINSTANCEW> all = EnumerateAll(di);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(GetDeviceType(all[0].dwDevType), DI8DEVTYPE_MOUSE);
    // Data1 holds the product in the high word and the vendor in the low word: 0x028E and 0x045E
    // give 0x028E045E.
    EXPECT_EQ(all[1].guidProduct.Data1, 0x028E045Eu);
    EXPECT_TRUE(IsEqualGUID(all[1].guidInstance, ScriptedSource::InstanceGuid(joy)));

    // Two devices are attached, so a count of 1 shows that DIENUM_STOP ended the walk after the
    // first.
    u32 calls = 0;
    di->EnumDevices(
        DI8DEVCLASS_ALL,
        [](const DIDEVICEINSTANCEW*, void* ref) {
            ++*static_cast<u32*>(ref);
            return DIENUM_STOP;
        },
        &calls, DIEDFL_ATTACHEDONLY);
    EXPECT_EQ(calls, 1u);

    IDirectInputDevice8* dev = nullptr;
    // A detached device cannot be created even by its known GUID, and the output stays null.
    EXPECT_EQ(di->CreateDevice(ScriptedSource::InstanceGuid(kb), &dev, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(dev, nullptr);
    di->Release();
}

TEST_F(ScriptedDInput, StateNeedsFormatAcquisitionAndTheFormatSize)
{
    u32 kb = m_source.AddKeyboard();
    IDirectInput8* di = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &di, nullptr), DI_OK);
    IDirectInputDevice8* dev = nullptr;
    ASSERT_EQ(di->CreateDevice(ScriptedSource::InstanceGuid(kb), &dev, nullptr), DI_OK);
    u8 keys[256];
    // The checks have an order: without a data format the call is invalid, and with one it fails
    // only because the device is not acquired.
    EXPECT_EQ(dev->GetDeviceState(sizeof(keys), keys), DIERR_INVALIDPARAM);
    ASSERT_EQ(dev->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    EXPECT_EQ(dev->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    // Foreground and exclusive levels need a window.
    EXPECT_EQ(dev->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);
    // The address of this int serves as the window handle; the test then checks that the same
    // pointer reached the source.
    int window = 0;
    ASSERT_EQ(dev->SetCooperativeLevel(&window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY), DI_OK);
    EXPECT_EQ(m_source.GetDevice(kb).hCoopWindow, &window);
    ASSERT_EQ(dev->Acquire(), DI_OK);
    // The format is fixed while the device is acquired.
    EXPECT_EQ(dev->SetDataFormat(&c_dfDIMouse2), DIERR_ACQUIRED);
    // The size has to equal that of the format in force, 256 bytes for the keyboard. The buffer is
    // large enough, but 20 is still refused.
    EXPECT_EQ(dev->GetDeviceState(20, keys), DIERR_INVALIDPARAM);
    m_source.SetKey(kb, DIK_SPACE, true);
    ASSERT_EQ(dev->GetDeviceState(sizeof(keys), keys), DI_OK);
    // A pressed key has its high bit set, which gives 0x80; a key that is up reads 0.
    EXPECT_EQ(keys[DIK_SPACE], 0x80);
    EXPECT_EQ(keys[DIK_ESCAPE], 0);

    // Input lost: the device has to be acquired again.
    m_source.GetDevice(kb).hrNextRead = DIERR_INPUTLOST;
    EXPECT_EQ(dev->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST);
    // The scripted error strikes one read, and that read also drops the acquisition. The second
    // read therefore fails with a different code, and after Acquire reading works again.
    EXPECT_EQ(dev->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    EXPECT_EQ(dev->Acquire(), DI_OK);
    EXPECT_EQ(dev->GetDeviceState(sizeof(keys), keys), DI_OK);

    DIDEVICEOBJECTINSTANCEW info;
    // In the keyboard format a key's offset is its key code, so DIK_RETURN, 28, gives the name
    // "Key 28". Offset 300 lies past the 256 keys.
    EXPECT_EQ(dev->GetObjectInfo(&info, DIK_RETURN, DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(Text(info.tszName), u"Key 28");
    EXPECT_EQ(dev->GetObjectInfo(&info, 300, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    dev->Release();
    di->Release();
}

TEST_F(ScriptedDInput, JoystickObjectsExistOnlyWhereScripted)
{
    // The last two arguments are one hat and four buttons. The second slider is scripted without
    // the first, and the table below shows that it keeps its own offset instead of moving into the
    // free place.
    u32 joy = m_source.AddJoystick(DI8DEVTYPE_JOYSTICK, 1, 2, ScriptedSource::AxisX | ScriptedSource::Slider1, 1, 4);
    IDirectInput8* di = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &di, nullptr), DI_OK);
    IDirectInputDevice8* dev = nullptr;
    ASSERT_EQ(di->CreateDevice(ScriptedSource::InstanceGuid(joy), &dev, nullptr), DI_OK);
    ASSERT_EQ(dev->SetDataFormat(&c_dfDIJoystick), DI_OK);
    DIDEVICEOBJECTINSTANCEW info;
    // Hats take 4 bytes each, so DIJOFS_POV0 + 4 is a second hat, which is absent. Buttons take
    // one byte each: + 3 is the last of the four and + 4 is one too many.
    struct Case {
        u32 ulOffset;
        bool bFound;
    } cases[] = {{DIJOFS_X, true},         {DIJOFS_Y, false},          {DIJOFS_SLIDER0, false},
                 {DIJOFS_SLIDER1, true},   {DIJOFS_POV0, true},        {DIJOFS_POV0 + 4, false},
                 {DIJOFS_BUTTON0 + 3, true}, {DIJOFS_BUTTON0 + 4, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Succeeded(dev->GetObjectInfo(&info, c.ulOffset, DIPH_BYOFFSET)), c.bFound) << c.ulOffset;
    // Unplugged: acquisition says so.
    m_source.SetAttached(joy, false);
    // The device was created while plugged in and stays a valid object; the missing hardware shows
    // when it is acquired.
    EXPECT_EQ(dev->Acquire(), DIERR_UNPLUGGED);
    dev->Release();
    di->Release();
}

TEST_F(ScriptedDInput, DeviceIdQueryNeedsComAndListsTheIdsInBatches)
{
    // Twenty ids here and one more below make 21, so batches of 16 come out as 16 and then 5.
    for (int i = 0; i < 20; ++i)
        m_source.m_pnpIds.push_back(u"ACPI\\PNP0303\\" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    m_source.m_pnpIds.push_back(u"HID\\VID_045E&PID_028E&IG_00\\7");

    IWbemLocator* locator = nullptr;
    EXPECT_EQ(CreateWbemLocator(&locator), CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A repeated initialization succeeds with S_FALSE and still counts. The CoUninitialize that
    // follows undoes only this one, so the locator can be created.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    ASSERT_EQ(CreateWbemLocator(&locator), S_OK);
    IWbemServices* services = nullptr;
    // Only the namespace differs from the successful call below, so it alone causes the error.
    EXPECT_EQ(locator->ConnectServer(u"\\\\.\\root\\other", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
              WBEM_E_INVALID_NAMESPACE);
    ASSERT_EQ(locator->ConnectServer(u"\\\\.\\root\\cimv2", nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT,
                                     nullptr, nullptr, &services),
              WBEM_S_NO_ERROR);
    IEnumWbemClassObject* en = nullptr;
    EXPECT_EQ(services->CreateInstanceEnum(u"Win32_Other", 0, nullptr, &en), WBEM_E_INVALID_CLASS);
    ASSERT_EQ(services->CreateInstanceEnum(u"Win32_PNPEntity", 0, nullptr, &en), WBEM_S_NO_ERROR);

    IWbemClassObject* objects[16];
    u32 returned = 0;
    // A full batch answers WBEM_S_NO_ERROR. The objects belong to the caller, who releases each of
    // them.
    EXPECT_EQ(en->Next(10000, 16, objects, &returned), WBEM_S_NO_ERROR);
    EXPECT_EQ(returned, 16u);
    for (u32 i = 0; i < returned; ++i)
        objects[i]->Release();
    // S_FALSE means fewer objects than asked for, not a failure: the 5 returned are valid and must
    // be released too. A loop that stops on S_FALSE without looking at the count would lose them.
    EXPECT_EQ(en->Next(10000, 16, objects, &returned), WBEM_S_FALSE);
    ASSERT_EQ(returned, 5u);
    VARIANT v;
    VariantInit(&v);
    // The entity answers for DeviceID but not for Name. Index 4 is the last of the second batch
    // and so the id added last.
    EXPECT_EQ(objects[4]->Get(u"Name", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
    ASSERT_EQ(objects[4]->Get(u"DeviceID", 0, &v, nullptr, nullptr), WBEM_S_NO_ERROR);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Text(v.bstrVal), u"HID\\VID_045E&PID_028E&IG_00\\7");
    // Frees the string held by the variant, so the comparison has to come first.
    VariantClear(&v);
    for (u32 i = 0; i < returned; ++i)
        objects[i]->Release();
    // At the end the answer is again S_FALSE, now with a count of 0, and the count is what tells
    // the two cases apart.
    EXPECT_EQ(en->Next(10000, 16, objects, &returned), WBEM_S_FALSE);
    EXPECT_EQ(returned, 0u);
    // Reset starts again from the first entity.
    en->Reset();
    EXPECT_EQ(en->Next(10000, 1, objects, &returned), WBEM_S_NO_ERROR);
    objects[0]->Release();
    en->Release();
    services->Release();
    locator->Release();
    // Balances the first CoInitializeEx. The S_OK below, in place of S_FALSE, confirms that no
    // initialization is left over.
    CoUninitialize();

    // Without the query service, connecting fails.
    m_source.m_bPnpAvailable = false;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // The locator is still created without the query service; the lack of it appears in
    // ConnectServer.
    ASSERT_EQ(CreateWbemLocator(&locator), S_OK);
    EXPECT_TRUE(Failed(locator->ConnectServer(u"\\\\.\\root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                              &services)));
    locator->Release();
    CoUninitialize();
}

TEST(DInputText, Utf8NamesBecomeUtf16AndAreCut)
{
    char16_t out[8];
    // One-, two-, three- and four-byte characters. The last needs two UTF-16 units, so the text
    // takes 5 units and its final zero fits within the 8.
    CopyText(out, 8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Text(out), std::u16string(u"A\u00E9\u20AC\U0001F600"));
    // A character that does not fit whole is left out.
    CopyText(out, 4, "ab\xF0\x9F\x98\x80");
    // "ab" leaves two of the four units, and one of them is for the final zero. The pair would
    // need both, so it is dropped whole and no lone surrogate remains.
    EXPECT_EQ(Text(out), u"ab");
    // 0xC3 opens a two-byte character whose second byte is missing; the incomplete character is
    // dropped and the text before it kept.
    CopyText(out, 8, "a\xC3");
    EXPECT_EQ(Text(out), u"a");
}

// ---------------------------------------------------------------------------
// The SDL2 source, headless: SDL_VIDEODRIVER=dummy, no display, events pushed
// by hand and virtual joysticks.

namespace {

class SdlDInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSource(nullptr);
        // The joystick subsystem is reference counted in SDL. The fixture takes its own count, so
        // virtual sticks can be attached independently of what the source opens or closes, and
        // TearDown gives it back last.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &m_di, nullptr), DI_OK);
    }
    void TearDown() override
    {
        // Counts down because detaching a stick shifts the indices of those after it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        // Null when an assertion in SetUp failed, since TearDown runs in that case too.
        if (m_di)
            m_di->Release();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // Returns the first listed device of the type, with format and level set and already acquired;
    // the caller releases it. The result is null when no such device is listed or its creation
    // fails. The results of the set-up calls are not checked here, so a failure there shows in the
    // caller's reads.
    IDirectInputDevice8* Open(u32 ulType, const DIDATAFORMAT* pFormat)
    {
        for (const DIDEVICEINSTANCEW& d : EnumerateAll(m_di)) {
            if (GetDeviceType(d.dwDevType) != ulType)
                continue;
            IDirectInputDevice8* dev = nullptr;
            if (Failed(m_di->CreateDevice(d.guidInstance, &dev, nullptr)))
                return nullptr;
            int window = 0;
            dev->SetDataFormat(pFormat);
            // Keyboard and mouse are opened in the foreground, which needs a window; joysticks are
            // opened in the background and pass null.
            dev->SetCooperativeLevel(ulType == DI8DEVTYPE_KEYBOARD || ulType == DI8DEVTYPE_MOUSE ? &window : nullptr,
                                     ulType == DI8DEVTYPE_KEYBOARD || ulType == DI8DEVTYPE_MOUSE
                                         ? DISCL_NONEXCLUSIVE | DISCL_FOREGROUND
                                         : DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
            dev->Acquire();
            return dev;
        }
        return nullptr;
    }

    // Returns SDL's device index, or a negative value on failure. The index may change as sticks
    // come and go, unlike the instance id.
    static int AttachVirtual(SDL_JoystickType eType, u16 uwVendor, u16 uwProduct, int lAxes, int lButtons, int lHats)
    {
        SDL_VirtualJoystickDesc d;
        // Clears the fields not set below, among them the optional callbacks, which SDL would
        // otherwise call through garbage pointers.
        SDL_zero(d);
        // SDL refuses a description whose version does not match its own.
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = static_cast<Uint16>(eType);
        d.naxes = static_cast<Uint16>(lAxes);
        d.nbuttons = static_cast<Uint16>(lButtons);
        d.nhats = static_cast<Uint16>(lHats);
        d.vendor_id = uwVendor;
        d.product_id = uwProduct;
        d.name = "Virtual Stick";
        return SDL_JoystickAttachVirtualEx(&d);
    }

    IDirectInput8* m_di = nullptr;
};

}  // namespace

TEST_F(SdlDInput, KeyboardAndMouseAreAlwaysListedAndFollowTheEvents)
{
    IDirectInputDevice8* kb = Open(DI8DEVTYPE_KEYBOARD, &c_dfDIKeyboard);
    IDirectInputDevice8* mouse = Open(DI8DEVTYPE_MOUSE, &c_dfDIMouse2);
    ASSERT_NE(kb, nullptr);
    ASSERT_NE(mouse, nullptr);

    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the event, so the same variable can be changed and pushed again for the
    // next key.
    e.key.keysym.scancode = SDL_SCANCODE_UP;
    SDL_PushEvent(&e);
    u8 keys[256];
    // The keyboard needs no polling, which DI_NOEFFECT reports. The read after the key-up event
    // below works without a Poll, so GetDeviceState takes in pending events itself.
    ASSERT_EQ(kb->Poll(), DI_NOEFFECT);
    ASSERT_EQ(kb->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_RETURN], 0x80);
    EXPECT_EQ(keys[0xC8], 0x80);  // an extended key: arrow up
    e.type = SDL_KEYUP;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&e);
    ASSERT_EQ(kb->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_RETURN], 0);
    DIDEVICEOBJECTINSTANCEW info;
    ASSERT_EQ(kb->GetObjectInfo(&info, DIK_ESCAPE, DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(Text(info.tszName), u"Escape");

    // Relative movement since the last read; one notch is 120.
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 7;
    e.motion.yrel = -3;
    SDL_PushEvent(&e);
    // SDL_Event is a union: without clearing, the movement just stored would be read as fields of
    // the wheel event.
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    // The whole and the precise amounts both say one notch, so the expected 120 does not depend on
    // which of them is read.
    e.wheel.preciseY = 1.0f;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&e);
    DIMOUSESTATE2 m;
    ASSERT_EQ(mouse->GetDeviceState(sizeof(m), &m), DI_OK);
    EXPECT_EQ(m.lX, 7);
    EXPECT_EQ(m.lY, -3);
    EXPECT_EQ(m.lZ, 120);
    EXPECT_EQ(m.rgbButtons[1], 0x80);
    // A second read with no new events: movement and wheel were used up by the first and are 0,
    // while the button, being a state, is still down.
    ASSERT_EQ(mouse->GetDeviceState(sizeof(m), &m), DI_OK);
    EXPECT_EQ(m.lX, 0);
    EXPECT_EQ(m.lZ, 0);
    EXPECT_EQ(m.rgbButtons[1], 0x80);

    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.keysym.scancode = SDL_SCANCODE_UP;
    SDL_PushEvent(&e);
    // Empties the queue, so no event pushed here is left for a later test.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    kb->Release();
    mouse->Release();
}

TEST_F(SdlDInput, VirtualJoystickReadsInTheJoystickFormat)
{
    int index = AttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0x1234, 0x5678, 3, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    std::vector<DIDEVICEINSTANCEW> all = EnumerateAll(m_di);
    // Keyboard and mouse come first, so the stick is entry 2.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(GetDeviceType(all[2].dwDevType), DI8DEVTYPE_FLIGHT);
    EXPECT_EQ(all[2].guidProduct.Data1, 0x56781234u);
    EXPECT_EQ(Text(all[2].tszInstanceName), u"Virtual Stick");

    IDirectInputDevice8* joy = Open(DI8DEVTYPE_FLIGHT, &c_dfDIJoystick);
    ASSERT_NE(joy, nullptr);
    // SDL finds a joystick by instance id only while it is open, so this has to come after Open
    // has created the device.
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualAxis(j, 0, -32768);
    SDL_JoystickSetVirtualAxis(j, 1, 32767);
    SDL_JoystickSetVirtualButton(j, 2, 1);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTUP);
    ASSERT_EQ(joy->Poll(), DI_OK);
    DIJOYSTATE s;
    ASSERT_EQ(joy->GetDeviceState(sizeof(s), &s), DI_OK);
    // SDL's signed axis range is shifted by 32768: -32768 becomes 0 and 32767 becomes 65535. The Z
    // axis was not moved, so its 0 reads as 32768.
    EXPECT_EQ(s.lX, 0);
    EXPECT_EQ(s.lY, 65535);
    EXPECT_EQ(s.lZ, 32768);
    EXPECT_EQ(s.lRx, 32768);  // an axis the stick lacks rests in the middle
    EXPECT_EQ(s.rgbButtons[2], 0x80);
    EXPECT_EQ(s.rgbButtons[3], 0);
    // Hats read in hundredths of a degree clockwise from up, so right-up is 45 * 100 = 4500. The
    // missing second hat reads 0xFFFFFFFF, the value for centred.
    EXPECT_EQ(s.rgdwPOV[0], 4500u);
    EXPECT_EQ(s.rgdwPOV[1], 0xFFFFFFFFu);
    DIDEVICEOBJECTINSTANCEW info;
    // The three axes are taken as X, Y and Z, so Z exists and RX does not, although the state has
    // a resting value for RX.
    EXPECT_EQ(joy->GetObjectInfo(&info, DIJOFS_Z, DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(joy->GetObjectInfo(&info, DIJOFS_RX, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    EXPECT_EQ(joy->GetObjectInfo(&info, DIJOFS_BUTTON0 + 3, DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(joy->GetObjectInfo(&info, DIJOFS_BUTTON0 + 4, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);

    // Unplugged: the read reports lost input, acquisition then fails.
    SDL_JoystickDetachVirtual(index);
    // The device object outlives the stick. The loss is reported once as lost input, and acquiring
    // again then gives the lasting reason.
    EXPECT_EQ(joy->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(joy->Acquire(), DIERR_UNPLUGGED);
    joy->Release();
}

TEST_F(SdlDInput, DeviceIdsMarkTheGameControllersWithIG)
{
    ASSERT_GE(AttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, 6, 15, 1), 0) << SDL_GetError();
    ASSERT_GE(AttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0x1234, 0xABCD, 2, 2, 0), 0) << SDL_GetError();
    std::vector<std::u16string> ids;
    ASSERT_TRUE(GetSource()->GetPnpDeviceIds(ids));
    // The ids cover the joysticks alone; keyboard and mouse are in the enumeration below, which
    // therefore has four entries.
    ASSERT_EQ(ids.size(), 2u);
    // Vendor and product are written as four uppercase hex digits. Only the game controller has
    // the IG_ part, by which a program can tell the two kinds apart.
    EXPECT_EQ(ids[0], u"HID\\VID_045E&PID_028E&IG_00\\0");
    EXPECT_EQ(ids[1], u"HID\\VID_1234&PID_ABCD\\1");
    // The pad is a gamepad to DirectInput too.
    std::vector<DIDEVICEINSTANCEW> all = EnumerateAll(m_di);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(GetDeviceType(all[2].dwDevType), DI8DEVTYPE_GAMEPAD);
}

TEST_F(SdlDInput, WithoutJoysticksOnlyKeyboardAndMouse)
{
    std::vector<DIDEVICEINSTANCEW> all = EnumerateAll(m_di);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(GetDeviceType(all[0].dwDevType), DI8DEVTYPE_KEYBOARD);
    EXPECT_EQ(GetDeviceType(all[1].dwDevType), DI8DEVTYPE_MOUSE);
    s32 speed = 0;
    EXPECT_FALSE(GetMouseSpeed(&speed));
}

// Memory running out at any allocation of the calls that list, make and read
// devices answers DIERR_OUTOFMEMORY with nothing handed out, and the next
// call works as before.
TEST_F(SdlDInput, CallsThatRunOutOfMemoryAnswerOutOfMemory)
{
    const int index = AttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x1234, 0x5678, 2, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    std::vector<DIDEVICEINSTANCEW> all = EnumerateAll(m_di);
    ASSERT_EQ(all.size(), 3u);
    const GUID joystick = all[2].guidInstance;
    for (long n : {0L, 1L, 2L, 3L, 6L}) {
        SCOPED_TRACE(n);
        std::vector<DIDEVICEINSTANCEW> seen;
        // Three devices fit in the reserved space, so push_back in the callback does not allocate
        // and cannot take the failure meant for EnumDevices.
        seen.reserve(8);
        HRESULT hr;
        {
            kova_test::FailingAllocation oFail(n);
            hr = m_di->EnumDevices(
                DI8DEVCLASS_ALL,
                [](const DIDEVICEINSTANCEW* p, void* ref) {
                    static_cast<std::vector<DIDEVICEINSTANCEW>*>(ref)->push_back(*p);
                    return DIENUM_CONTINUE;
                },
                &seen, DIEDFL_ATTACHEDONLY);
            // Tells whether the failure was reached, as a call may finish with fewer allocations
            // than n. Disarming comes before the checks, so their own allocations are not hit.
            const bool bFailed = oFail.bDisarm();
            EXPECT_EQ(hr, bFailed ? DIERR_OUTOFMEMORY : DI_OK);
            // The list is always made: the table does not pass by.
            if (n == 0) {
                EXPECT_TRUE(bFailed);
            }
        }
        // A non-null start value shows that a failed call really writes null and does not just
        // leave the pointer alone.
        IDirectInputDevice8* dev = reinterpret_cast<IDirectInputDevice8*>(1);
        {
            kova_test::FailingAllocation oFail(n);
            hr = m_di->CreateDevice(joystick, &dev, nullptr);
            if (oFail.bDisarm()) {
                EXPECT_EQ(hr, DIERR_OUTOFMEMORY);
                EXPECT_EQ(dev, nullptr);
            } else {
                EXPECT_EQ(hr, DI_OK);
            }
        }
        // Creation failed, so it is repeated with memory available. This proves the recovery and
        // gives the steps below a device for each n.
        if (!dev) {
            ASSERT_EQ(m_di->CreateDevice(joystick, &dev, nullptr), DI_OK);
        }
        ASSERT_EQ(dev->SetDataFormat(&c_dfDIJoystick), DI_OK);
        ASSERT_EQ(dev->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        ASSERT_EQ(dev->Acquire(), DI_OK);
        DIJOYSTATE state;
        {
            kova_test::FailingAllocation oFail(n);
            hr = dev->Poll();
            // The state is read only after a successful Poll, so hr keeps the first failure of the
            // two calls.
            if (!Failed(hr))
                hr = dev->GetDeviceState(sizeof state, &state);
            EXPECT_EQ(hr, oFail.bDisarm() ? DIERR_OUTOFMEMORY : DI_OK);
        }
        // There is no Acquire in between: running out of memory, unlike lost input, leaves the
        // device acquired.
        EXPECT_EQ(dev->Poll(), DI_OK);
        EXPECT_EQ(dev->GetDeviceState(sizeof state, &state), DI_OK);
        dev->Release();
    }
    SDL_JoystickDetachVirtual(index);
}
