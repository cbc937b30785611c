/*
 * Gives zone objects a listener and owners whose position and zone the test can change between
 * calls. The listener is kept in globals because its callback is static; owners are read through
 * the pointer passed in.
 */
#include "ExternLibs/Vusk/support/snd_zone_fixture.h"

namespace snd_fake {

namespace {

_SND_tdstVectorFloat g_stListener = {};
s32 g_lListenerZone = 1;

void OwnerPosition(void* pOwner, _SND_tdstVectorFloat* p)
{
    *p = static_cast<ZoneOwner*>(pOwner)->m_stPosition;
}

s32 OwnerZone(void* pOwner)
{
    return static_cast<ZoneOwner*>(pOwner)->m_lZone;
}

}  // namespace

void ZoneTest::SetUp()
{
    // The globals keep the last test's listener, so each test starts again at the origin in zone
    // 1.
    SetListener({}, 1);
    // The id must stay the one Event() looks up.
    m_ulEvent = m_Fake.AddEvent(7);
}

void ZoneTest::TearDown()
{
    SND_fn_vDestroyPropagationManager();
}

s32 ZoneTest::Listener(_SND_tdstVectorFloat* pPosition)
{
    *pPosition = g_stListener;
    return g_lListenerZone;
}

void ZoneTest::SetListener(const _SND_tdstVectorFloat& stPosition, s32 lZone)
{
    g_stListener = stPosition;
    g_lListenerZone = lZone;
}

SND_tdhZoneType ZoneTest::MakeType()
{
    SND_st_ZoneTypeCalls calls;
    calls.m_stObjectCalls.m_pfnGetPosition = &OwnerPosition;
    calls.m_stObjectCalls.m_pfnGetZone = &OwnerZone;
    return SND_fn_hCreateZoneObjectType(&calls, 0);
}

}  // namespace snd_fake
