/*
 * Keeps the game-side microphone and feeds its placement to the renderer. Callbacks supply
 * position, velocity and two direction vectors; SND_fn_vFillMicroRecord collects them for the
 * listed microphone, repairs the directions and passes the record on. The callbacks and the lists
 * are shared, and adding, killing and setting callbacks take the sound lock. A second list owns
 * the sound objects, which are released all together.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"

#include "snd_spatial_memory.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"


namespace {

void Zero(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    *pOut = {0.0f, 0.0f, 0.0f};
}
void FrontDefault(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    *pOut = {0.0f, 0.0f, 1.0f};
}
void TopDefault(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    *pOut = {1.0f, 0.0f, 0.0f};
}

// These also replace single null members in SND_fn_vSetObjectCallbacks, so the stored pointers can
// be called without a test.
constexpr SND_st_MicroCallbacks kDefaultCallbacks = {&Zero, &Zero, &FrontDefault, &TopDefault};
SND_st_MicroCallbacks g_stCallbacks = kDefaultCallbacks;

sndCIntrusiveList<SND_st_Micro> g_lstMicros;

struct SND_st_SoundObject : sndCIntrusiveNode<SND_st_SoundObject> {
    u32 m_ulReserved = 0;
};
sndCIntrusiveList<SND_st_SoundObject> g_lstSoundObjects;

bool IsZero(const _SND_tdstVectorFloat& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Far from unit length: brought back to it.
void Normalise(_SND_tdstVectorFloat* pVector)
{
    const f32 fNorm = SND_fn_fPseudoNormeVectorSnd(pVector);
    // The length is approximate, so a wide band counts as unit: (0.6, 0.8, 0) measures 1.1 and is
    // left alone, while (0, 0, 2) becomes (0, 0, 1). A zero vector must be replaced beforehand, or
    // this divides by zero.
    if (fNorm < 0.55f || fNorm > 1.45f) {
        pVector->x /= fNorm;
        pVector->y /= fNorm;
        pVector->z /= fNorm;
    }
}

}  // namespace

SND_tdhMicro SND_fn_hAddMicro()
{
    SND_cl_SoundLockGuard lock;
    // One microphone at a time: a second request is reported and gets the no-micro handle, as does
    // a failed allocation. Callers should compare with that handle, not with null.
    if (g_lstMicros.GetCount() != 0) {
        SND_fn_vDisplayError(8, "");
        return SND_fn_hNoMicro();
    }
    auto* pMicro = SND_fn_pNewRecord<SND_st_Micro>();
    if (!pMicro) {
        SND_fn_vDisplayErrorEx(10, "", SND_C_ulErrorLevelError);
        return SND_fn_hNoMicro();
    }
    // No placement is passed yet; it arrives with the next SND_fn_vFillMicroRecord.
    pMicro->m_pListener = SND_fn_lAddMicrophone(nullptr);
    g_lstMicros.AddTail(pMicro);
    return pMicro;
}

void SND_fn_vKillMicro(SND_tdhMicro hMicro)
{
    SND_cl_SoundLockGuard lock;
    // Removal from the list doubles as the check that the handle is known, so nothing is released
    // for an unlisted one.
    if (!hMicro || hMicro == SND_fn_hNoMicro() || !g_lstMicros.Remove(hMicro))
        return;
    SND_fn_vRemoveMicrophone(hMicro->m_pListener);
    SND_fn_vDeleteRecord(hMicro);
}

void SND_fn_vKillAllMicros()
{
    SND_cl_SoundLockGuard lock;
    // Each kill unlinks the first entry, which ends the loop. The kill takes the lock again, so
    // the lock must allow nesting.
    while (SND_st_Micro* pMicro = g_lstMicros.GetFirst())
        SND_fn_vKillMicro(pMicro);
}

void SND_fn_vSetObjectCallbacks(const SND_st_MicroCallbacks* pCallbacks)
{
    SND_cl_SoundLockGuard lock;
    g_stCallbacks = pCallbacks ? *pCallbacks : kDefaultCallbacks;
    if (!g_stCallbacks.m_pfnPosition)
        g_stCallbacks.m_pfnPosition = kDefaultCallbacks.m_pfnPosition;
    if (!g_stCallbacks.m_pfnVelocity)
        g_stCallbacks.m_pfnVelocity = kDefaultCallbacks.m_pfnVelocity;
    if (!g_stCallbacks.m_pfnFront)
        g_stCallbacks.m_pfnFront = kDefaultCallbacks.m_pfnFront;
    if (!g_stCallbacks.m_pfnTop)
        g_stCallbacks.m_pfnTop = kDefaultCallbacks.m_pfnTop;
}

const sndCIntrusiveList<SND_st_Micro>& SND_fn_rGetMicros()
{
    return g_lstMicros;
}

void SND_fn_vComputeMicroRecord(SND_tdhMicro hMicro, SND_st_MicrophoneData* pRecord)
{
    g_stCallbacks.m_pfnPosition(hMicro, &pRecord->m_stPosition);
    g_stCallbacks.m_pfnVelocity(hMicro, &pRecord->m_stVelocity);
    g_stCallbacks.m_pfnFront(hMicro, &pRecord->m_stFront);
    // The top callback fills the side vector, the one used for left and right.
    g_stCallbacks.m_pfnTop(hMicro, &pRecord->m_stSide);
    // A missing direction gets a fixed axis; its large length is then brought to 1 by Normalise.
    if (IsZero(pRecord->m_stFront))
        pRecord->m_stFront.x = 65536.0f;
    if (IsZero(pRecord->m_stSide))
        pRecord->m_stSide.y = 65536.0f;
    Normalise(&pRecord->m_stFront);
    Normalise(&pRecord->m_stSide);
}

void SND_fn_vFillMicroRecord()
{
    // No lock is taken here, so the list must stay unchanged during the walk.
    for (SND_st_Micro* pMicro = g_lstMicros.GetFirst(); pMicro; pMicro = pMicro->m_pNext) {
        SND_st_MicrophoneData stRecord;
        SND_fn_vComputeMicroRecord(pMicro, &stRecord);
        SND_fn_vUpdateRendererMicrophone(pMicro->m_pListener, &stRecord);
    }
}

void* SND_fn_hCreateSoundObject()
{
    SND_cl_SoundLockGuard lock;
    auto* pObject = SND_fn_pNewRecord<SND_st_SoundObject>();
    if (!pObject)
        return nullptr;
    g_lstSoundObjects.AddTail(pObject);
    return pObject;
}

void SND_fn_vFreeSoundObjects()
{
    SND_cl_SoundLockGuard lock;
    while (SND_st_SoundObject* pObject = g_lstSoundObjects.GetFirst()) {
        // Unlink before deleting, because the links live inside the record. Handles given out
        // earlier are invalid afterwards.
        g_lstSoundObjects.Remove(pObject);
        SND_fn_vDeleteRecord(pObject);
    }
}

u32 SND_fn_ulGetSoundObjectCount()
{
    return g_lstSoundObjects.GetCount();
}
