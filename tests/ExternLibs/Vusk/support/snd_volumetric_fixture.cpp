/*
 * Puts volumetric objects in a world the test moves by hand. The clock and listener callbacks take
 * no context pointer, so their values live in globals that outlast a test and that SetUp resets
 * each time; the owner callbacks read the VolumetricOwner they are given. The setters change only
 * what a later callback reports, so a test sets its values first and then lets the engine run.
 */
#include "ExternLibs/Vusk/support/snd_volumetric_fixture.h"

#include "trov/core/trov_system.h"

namespace snd_fake {

namespace {

u64 g_ullNow = 0;
_SND_tdstVectorFloat g_stListener = {};
_SND_tdstVectorFloat g_stForward = {1.0f, 0.0f, 0.0f};

u64 Now()
{
    return g_ullNow;
}

void ListenerPosition(_SND_tdstVectorFloat* p)
{
    *p = g_stListener;
}

void ListenerForward(_SND_tdstVectorFloat* p)
{
    *p = g_stForward;
}

VolumetricOwner* Owner(void* p)
{
    return static_cast<VolumetricOwner*>(p);
}

void GetOrientation(void* pOwner, _SND_tdstVectorFloat* pFirst, _SND_tdstVectorFloat* pSecond)
{
    *pFirst = Owner(pOwner)->m_stFirstAxis;
    *pSecond = Owner(pOwner)->m_stSecondAxis;
}

void GetPosition(void* pOwner, _SND_tdstVectorFloat* pPosition)
{
    *pPosition = Owner(pOwner)->m_stPosition;
}

s32 GetZone(void* pOwner)
{
    return Owner(pOwner)->m_lZone;
}

}  // namespace

// Counter-clockwise with x to the right and y up; SquareArea's point count must match.
const SND_tdstVolumetricPoint VolumetricTest::s_astSquare[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};

void VolumetricTest::SetUp()
{
    g_ullNow = 5000;
    Trov::SetPerformanceCounter(&Now, 1000);
    g_stListener = {};
    g_stForward = {1.0f, 0.0f, 0.0f};
    SND_fn_bSetVolumetricPositionCallbacks(&ListenerPosition, &ListenerForward);
}

void VolumetricTest::TearDown()
{
    // Done here, while m_Owner and the fake upper half still exist, as the fixture's members die
    // only after TearDown.
    SND_fn_vDestroyAllVolumetricObjects();
    Trov::SetPerformanceCounter(nullptr, 0);
}

void VolumetricTest::Advance(f32 fSeconds)
{
    // The added half rounds to the nearest tick: 0.0166 s gives 17.1, cut to 17. The step must not
    // be negative, as the sum is unsigned.
    g_ullNow += static_cast<u64>(fSeconds * 1000.0f + 0.5f);
}

void VolumetricTest::SetListener(f32 x, f32 y, f32 z)
{
    g_stListener = {x, y, z};
}

void VolumetricTest::SetForward(f32 x, f32 y, f32 z)
{
    g_stForward = {x, y, z};
}

SND_tdstVolumetricDesc VolumetricTest::SquareArea() const
{
    SND_tdstVolumetricDesc desc = {};
    desc.ulPointCount = 4;
    desc.pPoints = s_astSquare;
    desc.fHeight = 4.0f;
    desc.ulShape = SND_C_ulVolumetricPolygon;
    desc.stFollowerSource.ulMode = 1;
    desc.lRandomEventId = -1;
    desc.stRandomFX.fSmoothing = 0.5f;
    return desc;
}

SND_tdhVolumetricType VolumetricTest::OrdinaryType()
{
    SND_tdstVolumetricTypeDesc desc = {};
    desc.m_pfnGetOrientation = &GetOrientation;
    desc.m_pfnGetPosition = &GetPosition;
    desc.m_pfnGetZone = &GetZone;
    return SND_fn_hCreateVolumetricType(&desc, 0, false);
}

void* VolumetricTest::FollowerRecord(u32 ulIndex) const
{
    // The records follow the order of the follower plays.
    const std::vector<FakeUpperHalf::SoundCall> plays = m_Fake.CallsNamed("play");
    // Null when fewer plays were recorded than the index asks for.
    return ulIndex < plays.size() ? plays[ulIndex].m_pObject : nullptr;
}

_SND_tdstVectorFloat VolumetricTest::PositionOf(void* pRecord) const
{
    _SND_tdstVectorFloat st = {};
    m_Fake.m_ObjectTypes.at(0).m_pfnGetPosition(pRecord, &st);
    return st;
}

}  // namespace snd_fake
