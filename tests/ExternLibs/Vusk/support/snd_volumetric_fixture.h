#pragma once
// What the volumetric and zone tests share: the fake upper half, a counter
// the test moves (1000 ticks a second), the listener the objects hear from,
// an owner whose place the test sets, and a 20 x 20 square area around the
// origin.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"

#include <gtest/gtest.h>

namespace snd_fake {

struct VolumetricOwner {
    _SND_tdstVectorFloat m_stPosition = {0.0f, 0.0f, 0.0f};
    _SND_tdstVectorFloat m_stFirstAxis = {0.0f, 1.0f, 0.0f};
    _SND_tdstVectorFloat m_stSecondAxis = {1.0f, 0.0f, 0.0f};
    s32 m_lZone = 1;
};

class VolumetricTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Moves the counter on.
    static void Advance(f32 fSeconds);
    static void SetListener(f32 x, f32 y, f32 z = 0.0f);
    static void SetForward(f32 x, f32 y, f32 z = 0.0f);

    // A polygon area (shape 2) with no followers and no RandomFX, at 0 dB.
    SND_tdstVolumetricDesc SquareArea() const;
    SND_tdhVolumetricType OrdinaryType();
    // The sound object record of follower i, as the voices are played on it.
    void* FollowerRecord(u32 ulIndex) const;
    // The world position the sound engine reads for a record.
    _SND_tdstVectorFloat PositionOf(void* pRecord) const;

    SoundMemoryScope m_Memory;
    FakeUpperHalf m_Fake;
    SoundErrors m_Errors;
    VolumetricOwner m_Owner;
    static const SND_tdstVolumetricPoint s_astSquare[4];
};

}  // namespace snd_fake
