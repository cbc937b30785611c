// The EAX property sets: what the capability probe finds, and the reverb a
// click leaves behind through FX slot 0 and a source's room.
#include "tests/platform/dsound/dsound_fixture.h"

namespace DSoundTest {
namespace {

constexpr DWORD k3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;

// A large hall: two seconds of decay.
EAXREVERBPROPERTIES stHall()
{
    EAXREVERBPROPERTIES b = {};
    b.ulEnvironment = 26;
    b.flEnvironmentSize = 30.0f;
    b.flEnvironmentDiffusion = 1.0f;
    b.flDecayTime = 2.0f;
    b.flDecayHFRatio = 1.0f;
    b.flDecayLFRatio = 1.0f;
    b.flReflectionsDelay = 0.02f;
    b.flReverbDelay = 0.03f;
    b.flEchoTime = 0.25f;
    b.flModulationTime = 0.25f;
    b.flAirAbsorptionHF = -5.0f;
    b.flHFReference = 5000.0f;
    b.flLFReference = 250.0f;
    b.ulFlags = 0x3F;
    return b;
}

// The renderer's silent reverb for EAX switched off.
EAXREVERBPROPERTIES stDisabled()
{
    EAXREVERBPROPERTIES b = {};
    b.flEnvironmentSize = 100.0f;
    b.lRoom = b.lRoomHF = b.lRoomLF = -10000;
    b.flDecayTime = 0.1f;
    b.flDecayHFRatio = 0.1f;
    b.flDecayLFRatio = 0.1f;
    b.lReflections = -10000;
    b.lReverb = -10000;
    b.flEchoTime = 0.075f;
    b.flModulationTime = 0.04f;
    b.flAirAbsorptionHF = -30.0f;
    b.flHFReference = 4000.0f;
    b.flLFReference = 250.0f;
    b.ulFlags = 0x3F;
    return b;
}

class EaxTest : public DeviceFixture {
protected:
    // A one-shot click at the listener, its property set, sending to FX slot 0
    // with the room given.
    IKsPropertySet* pClick(LONG lRoom, IDirectSoundBuffer** ppBuffer)
    {
        std::vector<s16> click(kRate, 0);
        for (u32 i = 0; i < 200; ++i)
            click[i] = (i / 10) % 2 ? -30000 : 30000;
        IDirectSoundBuffer* buffer = pFilled(1, click, k3D);
        if (!buffer)
            return nullptr;
        auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
        EXPECT_EQ(buffer3D->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK);
        auto* properties = pQuery<IKsPropertySet>(buffer, IID_IKsPropertySet);
        EXPECT_EQ(properties->Set(EAXPROPERTYID_EAX_Source, EAXSOURCE_ROOM, nullptr, 0, &lRoom, sizeof lRoom), DS_OK);
        EAXACTIVEFXSLOTS slots = {{EAX_NULL_GUID, EAX_PrimaryFXSlotID}};
        EXPECT_EQ(properties->Set(EAXPROPERTYID_EAX_Source, EAXSOURCE_ACTIVEFXSLOTID, nullptr, 0, &slots, sizeof slots),
                  DS_OK);
        *ppBuffer = buffer;
        return properties;
    }

    // The RMS of what follows the click between 200 ms and 1 s.
    double dTail(LONG lRoom, const EAXREVERBPROPERTIES& stReverb)
    {
        IDirectSoundBuffer* buffer = nullptr;
        IKsPropertySet* properties = pClick(lRoom, &buffer);
        if (!properties)
            return -1.0;
        EAXREVERBPROPERTIES block = stReverb;
        EXPECT_EQ(properties->Set(EAXPROPERTYID_EAX_FXSlot0, EAXREVERB_ALLPARAMETERS, nullptr, 0, &block, sizeof block),
                  DS_OK);
        EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
        const std::vector<s16> out = aswRender(kRate);
        return std::max(dRms(out, 0, kRate / 5, kRate), dRms(out, 1, kRate / 5, kRate));
    }
};

TEST_F(EaxTest, HallLeavesATailAfterTheClick)
{
    vOpen(DS_te_DeviceKind::Loopback, true);
    EXPECT_GT(dTail(0, stHall()), 20.0);
}

TEST_F(EaxTest, DisabledReverbLeavesSilence)
{
    vOpen(DS_te_DeviceKind::Loopback, true);
    EXPECT_LT(dTail(0, stDisabled()), 0.5);
}

TEST_F(EaxTest, SourceRoomAtSilenceSendsNothing)
{
    vOpen(DS_te_DeviceKind::Loopback, true);
    EXPECT_LT(dTail(-10000, stHall()), 0.5);
}

// The reverb's decay changing makes OpenAL cross-fade its delay lines; a mix
// of any length the caller asks for (the headless clock asks for what the wall
// clock says is due) must go on through the fade and after it.
TEST_F(EaxTest, MixesOfAnyLengthCarryOnThroughTheReverbsChanges)
{
    vOpen(DS_te_DeviceKind::Loopback, true);
    IDirectSoundBuffer* buffer = nullptr;
    IKsPropertySet* properties = pClick(0, &buffer);
    ASSERT_NE(properties, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EAXREVERBPROPERTIES near = stHall();
    EAXREVERBPROPERTIES far = stHall();
    far.flDecayTime = 5.0f;
    far.flEnvironmentDiffusion = 0.5f;
    // After each change a short mix of every remainder by 4, then a long one
    // that reaches past the fade.
    for (u32 change = 0; change < 12; ++change) {
        EAXREVERBPROPERTIES& block = change % 2 ? far : near;
        ASSERT_EQ(properties->Set(EAXPROPERTYID_EAX_FXSlot0, EAXREVERB_ALLPARAMETERS, nullptr, 0, &block, sizeof block),
                  DS_OK);
        for (const u32 frames : {1u + change % 3, 250u}) {
            const std::vector<s16> out = aswRender(frames);
            ASSERT_EQ(out.size(), 2u * frames);
        }
    }
    // The hall still rings after the last change.
    const std::vector<s16> tail = aswRender(kRate / 10);
    EXPECT_GT(std::max(dRms(tail, 0, 0, kRate / 10), dRms(tail, 1, 0, kRate / 10)), 20.0);
}

TEST_F(EaxTest, SetReverbIsReadBack)
{
    vOpen(DS_te_DeviceKind::Loopback, true);
    IDirectSoundBuffer* buffer = nullptr;
    IKsPropertySet* properties = pClick(0, &buffer);
    ASSERT_NE(properties, nullptr);
    EAXREVERBPROPERTIES hall = stHall();
    ASSERT_EQ(properties->Set(EAXPROPERTYID_EAX_FXSlot0, EAXREVERB_ALLPARAMETERS, nullptr, 0, &hall, sizeof hall),
              DS_OK);
    EAXREVERBPROPERTIES read = {};
    ULONG returned = 0;
    ASSERT_EQ(properties->Get(EAXPROPERTYID_EAX_FXSlot0, EAXREVERB_ALLPARAMETERS, nullptr, 0, &read, sizeof read,
                              &returned),
              DS_OK);
    EXPECT_EQ(returned, 112u);
    EXPECT_EQ(std::memcmp(&read, &hall, sizeof read), 0);
    // A block cut short is refused.
    EXPECT_EQ(properties->Set(EAXPROPERTYID_EAX_FXSlot0, EAXREVERB_ALLPARAMETERS, nullptr, 0, &hall, 100),
              DSERR_INVALIDPARAM);
}

TEST_F(EaxTest, ProbeFindsBothPropertySetsOnAnEaxDevice)
{
    vOpen(DS_te_DeviceKind::Loopback, true);
    IDirectSoundBuffer* buffer = nullptr;
    IKsPropertySet* properties = pClick(0, &buffer);
    ASSERT_NE(properties, nullptr);
    for (const GUID* set : {&EAXPROPERTYID_EAX_FXSlot0, &EAXPROPERTYID_EAX_Source}) {
        ULONG support = 0;
        EXPECT_EQ(properties->QuerySupport(*set, 1, &support), DS_OK);
        EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    }
    ULONG support = 7;
    EXPECT_EQ(properties->QuerySupport(EAXPROPERTYID_EAX_FXSlot0, 99, &support), DSERR_UNSUPPORTED);
    EXPECT_EQ(support, 0u);
}

TEST_F(EaxTest, WithoutEfxThereIsNoEaxEntryAndNoSupport)
{
    DS_st_Machine machine;
    machine.m_eKind = DS_te_DeviceKind::Loopback;
    machine.m_bOfferEfx = false;
    DS_fn_vSetMachine(machine);
    EXPECT_EQ(DS_fn_pfnEaxDirectSoundCreate8(), nullptr);
    vOpen(DS_te_DeviceKind::Loopback, false, false);
    IDirectSoundBuffer* buffer = pBuffer(1, kRate, 4096, k3D);
    ASSERT_NE(buffer, nullptr);
    auto* properties = pQuery<IKsPropertySet>(buffer, IID_IKsPropertySet);
    for (const GUID* set : {&EAXPROPERTYID_EAX_FXSlot0, &EAXPROPERTYID_EAX_Source}) {
        ULONG support = 7;
        EXPECT_EQ(properties->QuerySupport(*set, 1, &support), DSERR_UNSUPPORTED);
        EXPECT_EQ(support, 0u);
    }
    LONG room = 0;
    EXPECT_EQ(properties->Set(EAXPROPERTYID_EAX_Source, EAXSOURCE_ROOM, nullptr, 0, &room, sizeof room),
              DSERR_UNSUPPORTED);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_LOCHARDWARE, 0u);
}

}  // namespace
}  // namespace DSoundTest
