#pragma once
// What the zone tests share: the fake upper half, a listener and an owner
// whose places and zones the test sets, and event 7.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_zones.h"
#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"

#include <gtest/gtest.h>

namespace snd_fake {

struct ZoneOwner {
    _SND_tdstVectorFloat m_stPosition = {5.0f, 0.0f, 0.0f};
    s32 m_lZone = 1;
};

class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The listener callback the managers are made with.
    static s32 Listener(_SND_tdstVectorFloat* pPosition);
    static void SetListener(const _SND_tdstVectorFloat& stPosition, s32 lZone);
    // A zone type whose owners are ZoneOwner records.
    SND_tdhZoneType MakeType();
    SNDObjectHandle Event() const { return SND_fn_hGetSoundEventHandleFromEditorId(7); }

    SoundMemoryScope m_Memory;
    FakeUpperHalf m_Fake;
    SoundErrors m_Errors;
    u32 m_ulEvent = 0;
    ZoneOwner m_Owner;
};

}  // namespace snd_fake
