/*
 * Turns sound keys on a timeline into sound requests. vEntered and vCrossed lead to vPlay, which
 * asks SEQ_fn_bGetContainerSound for the container's sound, requests it and notes the handle in
 * the key's state; a sound held over the key's range also raises the target's slot use counter and
 * joins the container's handle list. vLeft takes back both, vReleaseState gives back the counter,
 * and releasing the container's state stops what is still listed. Calls for playing, stopping and
 * counting go through g_stServices, which SEQ_fn_vSetSoundSeam replaces as a whole.
 */
#include "engine/world/seq_sound_key.h"

#include "engine/foundation/loa_loader.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_module.h"
#include "engine/world/seq_registry.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_timeline_types.h"

namespace {

constexpr u32 kComponentSlots = 10;

// Each entry reads WOR_g_stSoundCalls when it is called and not when this table is built, so those
// calls may be filled in later.
const SEQ_st_SoundSeam kDefaultServices = {
    [](u16 uwSlotIndex) { return WOR_g_stSoundCalls.m_pfnGetSlotEnable(WOR_g_stSoundCalls.m_pfnGetSoundContext(), uwSlotIndex) != 0; },
    [](void* pGroup, GAO_st_GameObject* pObject, u32 ulIndex) {
        return WOR_g_stSoundCalls.m_pfnPlayObjectSound(nullptr, pGroup, pObject, ulIndex, -1, 0);
    },
    [](GAO_st_GameObject* pObject, u16 uwSlot, u32 ulIndex) {
        return WOR_g_stSoundCalls.m_pfnPlayObjectExclusiveSound(pObject, uwSlot, ulIndex, 0, -1, 0);
    },
    [](s32 lHandle, f32 fFade) { WOR_g_stSoundCalls.m_pfnStopSoundRequest(0, lHandle, fFade); },
    [](SND_st_ObjectSoundComponent* pComponent, u16 uwSlot) {
        return WOR_g_stSoundCalls.m_pfnGetSlotUseCounter(pComponent, uwSlot);
    },
    [](SND_st_ObjectSoundComponent* pComponent, u32 ulSlot) {
        return WOR_g_stSoundCalls.m_pfnGetComponentSlotSound(pComponent, ulSlot);
    },
    [](void* pGroup) { WOR_g_stSoundCalls.m_pfnReleaseBankGroup(pGroup); },
};
SEQ_st_SoundSeam g_stServices = kDefaultServices;

// Requests answer -1 or 0 when nothing started.
bool bValidHandle(s32 lHandle)
{
    return lHandle != -1 && lHandle != 0;
}

SND_st_ObjectSoundComponent* pSoundComponent(const GAO_st_GameObject* pObject)
{
    constexpr u32 kFlags = GAO_C_ulSound | GAO_C_ulExtended;
    if (!pObject || (pObject->m_ulIdentityFlags & kFlags) != kFlags || !pObject->m_pstExtended)
        return nullptr;
    return pObject->m_pstExtended->m_pstSound;
}

u32* pUseCounter(const GAO_st_GameObject* pObject, u16 uwSlot)
{
    SND_st_ObjectSoundComponent* pComponent = pSoundComponent(pObject);
    return pComponent ? g_stServices.m_pfnSlotUseCounter(pComponent, uwSlot) : nullptr;
}

void vRemoveHandle(SEQ_st_SoundContainerState* pState, s32 lHandle)
{
    s32* plHandles = ENG_fn_pArrayData<s32>(&pState->m_stHandles);
    for (u32 i = 0; i < pState->m_stHandles.m_ulCount; ++i) {
        if (plHandles[i] == lHandle) {
            // The last handle fills the gap, so the order is not kept: taking 7 out of 7, 9, 12
            // leaves 12, 9.
            plHandles[i] = plHandles[--pState->m_stHandles.m_ulCount];
            return;
        }
    }
}

struct SoundKeyDescriptor final : SEQ_st_TypeDescriptor {
    void* pCreate() override
    {
        SEQ_cl_SoundKey* pKey = SEQ_fn_pNew<SEQ_cl_SoundKey>();
        if (!pKey)
            return nullptr;
        pKey->m_pstParameters = SEQ_fn_pNew<SEQ_st_SoundParameters>();
        // vDestroy copes with the missing block, but vRead and vPlay use it untested, so a key
        // without one must not get out.
        if (!pKey->m_pstParameters) {
            pKey->vDestroy();
            return nullptr;
        }
        return static_cast<SEQ_st_Key*>(pKey);
    }
    u32 ulObjectSize() override { return sizeof(SEQ_cl_SoundKey); }
    u32 ulStateSize() override { return sizeof(SEQ_st_SoundKeyState); }
};
SoundKeyDescriptor g_oDescriptor;
SEQ_tl_Descriptor<SEQ_cl_SoundContainer, SEQ_st_SoundContainerState> g_oContainerDescriptor;

}  // namespace

SEQ_cl_SoundKey::SEQ_cl_SoundKey()
{
    m_ucType = SEQ_C_ucSoundKeyType;
    m_uwTriggerMask = 0xFFFF;
}

void SEQ_cl_SoundKey::vDestroy()
{
    if (m_pBankGroup)
        g_stServices.m_pfnReleaseBankGroup(m_pBankGroup);
    if (m_pstParameters)
        SEQ_fn_vDelete(m_pstParameters);
    SEQ_fn_vDelete(this);
}

void SEQ_cl_SoundKey::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadKeyCommon(this, pBuffer);
    // For example, 0x00030103 gives slot index 3, mode 1, and both the exclusive flag and m_ucFlag
    // set.
    const u32 ulWord = LOA_fn_ulReadInt(pBuffer);
    m_pstParameters->m_uwSoundSlotIndex = u16(ulWord >> 16);
    m_pstParameters->m_ucFlag = u8(ulWord & 1);
    m_pstParameters->m_ucMode = u8(ulWord >> 8);
    m_ucExclusive = u8((ulWord >> 1) & 1);
    const u16 uwSound = LOA_fn_uwReadShort(pBuffer);
    m_ucSoundIndex = u8(uwSound);
    m_pstParameters->m_ulSlot = m_ucSoundIndex;
    m_fValue = LOA_fn_fReadFloat(pBuffer);
    m_ulFlags = LOA_fn_ulReadInt(pBuffer);
    SEQ_fn_bResolveReferenceOfType(LOA_fn_ulReadReference(pBuffer), SEQ_C_uwTypeBankGroup, &m_pBankGroup);
}

void SEQ_cl_SoundKey::vInitState(void* pState)
{
    *static_cast<SEQ_st_SoundKeyState*>(pState) = {-1, nullptr, 0};
}

// The key holds a slot's use counter exactly while its state names the
// object (taken only for a sound that started), so giving it back follows
// the state, not the handle: a sound stopped on release gives it back too.
void SEQ_cl_SoundKey::vLetGoOfSlot(SEQ_st_SoundKeyState* pState)
{
    // The counter is looked up anew through the object, and one already at 0 is left alone, since
    // taking 1 from a u32 of 0 would wrap.
    if (pState->m_pstObject)
        if (u32* pulCounter = pUseCounter(pState->m_pstObject, pState->m_uwSlot); pulCounter && *pulCounter)
            --*pulCounter;
    // Clearing the object makes a second call do nothing, so vLeft followed by vReleaseState gives
    // the slot back once.
    pState->m_pstObject = nullptr;
    pState->m_uwSlot = 0;
}

void SEQ_cl_SoundKey::vReleaseState(void* pVoid)
{
    auto* pState = static_cast<SEQ_st_SoundKeyState*>(pVoid);
    // Without this flag the key stops nothing itself; a handle still in its container's list is
    // stopped with a fade when the container's state is released, which comes after the keys'.
    if (m_ulFlags & SEQ_C_ulSoundStopOnRelease) {
        if (bValidHandle(pState->m_lHandle))
            g_stServices.m_pfnStopRequest(pState->m_lHandle, 0.0f);
        pState->m_lHandle = -1;
    }
    vLetGoOfSlot(pState);
}

void SEQ_cl_SoundKey::vEntered(SEQ_st_Evaluator* pEvaluator)
{
    vPlay(pEvaluator, false);
}

void SEQ_cl_SoundKey::vCrossed(SEQ_st_Evaluator* pEvaluator)
{
    // Crossing brings no vLeft, so the sound is played as a one-shot that holds no counter and is
    // not listed in the container.
    if (!pEvaluator->m_bJump)
        vPlay(pEvaluator, true);
}

void SEQ_cl_SoundKey::vLeft(SEQ_st_Evaluator* pEvaluator)
{
    auto* pState = static_cast<SEQ_st_SoundKeyState*>(pEvaluator->m_pKeyState);
    if (!pState)
        return;
    SEQ_st_Container* pContainer = pEvaluator->m_pstContainer;
    // Once out of the list, the sound is no longer stopped by the release of the container's
    // state. m_lHandle is kept, so the stop-on-release flag still applies to it.
    if (pContainer && pContainer->m_ucType == SEQ_C_ucSoundContainerType && pEvaluator->m_pContainerState)
        vRemoveHandle(static_cast<SEQ_st_SoundContainerState*>(pEvaluator->m_pContainerState), pState->m_lHandle);
    vLetGoOfSlot(pState);
}

void SEQ_cl_SoundKey::vPlay(SEQ_st_Evaluator* pEvaluator, bool bOneShot)
{
    SEQ_st_SoundParameters* pParameters = m_pstParameters;
    if (!g_stServices.m_pfnIsSlotEnabled(pParameters->m_uwSoundSlotIndex))
        return;
    SEQ_st_Container* pContainer = pEvaluator->m_pstContainer;
    if (!m_pstContainer)
        m_pstContainer = pContainer;
    GAO_st_GameObject* pTarget = pEvaluator->m_pstTarget;
    if (!pContainer || pContainer->m_ucType != SEQ_C_ucSoundContainerType || !pTarget)
        return;
    const auto* pSoundContainer = static_cast<const SEQ_st_SoundContainer*>(pContainer);

    if (pParameters->m_ucMode == SEQ_C_ucSoundModeEvent) {
        // The block belongs to the key and not to one sequence's state, so the value is set afresh
        // before each event.
        pParameters->m_lContainerValue =
            (pSoundContainer->m_ulSoundFlags & SEQ_C_ulSoundFromComponent) ? pSoundContainer->m_lSlotIndex : -1;
        SEQ_fn_bQueueKeyEvent(pTarget, this, pEvaluator, 0);
        return;
    }

    const u16 uwSlot = pParameters->m_uwSoundSlotIndex;
    u32* pulCounter = pUseCounter(pTarget, uwSlot);
    if (pParameters->m_ucMode == SEQ_C_ucSoundModeUnlessBusy && pulCounter && *pulCounter)
        return;
    void* pSound = nullptr;
    const bool bOwnSound = SEQ_fn_bGetContainerSound(pTarget, pSoundContainer, &pSound);
    if (!pSound)
        return;
    // A container's own sound is a sound bank, which names no event to
    // play: nothing starts for it.
    s32 lHandle = -1;
    // A sound that is not the container's own passed the slot check in SEQ_fn_bGetContainerSound,
    // so m_lSlotIndex is 0 to 9 here and the cast to u16 loses nothing.
    if (!bOwnSound)
        lHandle = m_ucExclusive
                      ? g_stServices.m_pfnPlayExclusiveSound(pTarget, u16(pSoundContainer->m_lSlotIndex), m_ucSoundIndex)
                      : g_stServices.m_pfnPlayObjectSound(pSound, pTarget, m_ucSoundIndex);

    // Without a state a started sound cannot be recorded, so no counter is taken that could not be
    // given back.
    auto* pState = static_cast<SEQ_st_SoundKeyState*>(pEvaluator->m_pKeyState);
    if (!pState)
        return;
    // A held use counter is only taken for a sound that started, so that
    // leaving, which gives it back for a valid handle, keeps it balanced.
    if (!bOneShot && bValidHandle(lHandle)) {
        if (pulCounter) {
            ++*pulCounter;
            pState->m_pstObject = pTarget;
            pState->m_uwSlot = uwSlot;
        }
        if (pEvaluator->m_pContainerState)
            ENG_fn_pArrayPush(&static_cast<SEQ_st_SoundContainerState*>(pEvaluator->m_pContainerState)->m_stHandles,
                              sizeof(s32), &lHandle);
    }
    // Stored for a one-shot too, so stop-on-release reaches a sound the container does not list.
    // When nothing started, this replaces an older handle with an invalid one.
    pState->m_lHandle = lHandle;
}

void SEQ_cl_SoundContainer::vDestroy()
{
    SEQ_fn_vFreeContainerKeys(this);
    if (m_pSound)
        WOR_g_stAICalls.m_pfnReleaseResourceReference(m_pSound);
    SEQ_fn_vDelete(this);
}

void SEQ_cl_SoundContainer::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadContainerBase(this, pBuffer);
    m_ulSoundFlags = LOA_fn_ulReadInt(pBuffer);
    // The flag decides what the next field is, so it has to be read first; the member for the
    // other case is not touched.
    if (m_ulSoundFlags & SEQ_C_ulSoundFromComponent)
        LOA_fn_vReadInt(pBuffer, &m_lSlotIndex);
    else
        SEQ_fn_bResolveReferenceOfType(LOA_fn_ulReadReference(pBuffer), SEQ_C_uwTypeSoundBank, &m_pSound);
}

void SEQ_cl_SoundContainer::vInitState(void* pState)
{
    // The block is raw zeroed memory, so the state with its handle array is constructed in place.
    // No destructor is run for it; vReleaseState frees the array instead.
    new (pState) SEQ_st_SoundContainerState();
}

void SEQ_cl_SoundContainer::vReleaseState(void* pVoid)
{
    auto* pState = static_cast<SEQ_st_SoundContainerState*>(pVoid);
    const s32* plHandles = ENG_fn_pArrayData<s32>(&pState->m_stHandles);
    for (u32 i = 0; i < pState->m_stHandles.m_ulCount; ++i)
        if (bValidHandle(plHandles[i]))
            g_stServices.m_pfnStopRequest(plHandles[i], SEQ_C_fSoundContainerFade);
    ENG_fn_vArrayFree(&pState->m_stHandles);
}

void SEQ_fn_vRegisterContainerType3()
{
    SEQ_fn_bRegisterContainerType(SEQ_C_ucSoundContainerType, &g_oContainerDescriptor);
}

void SEQ_fn_vRegisterSoundKey()
{
    SEQ_fn_bRegisterKeyType(SEQ_C_ucSoundKeyType, &g_oDescriptor);
}

bool SEQ_fn_bGetContainerSound(GAO_st_GameObject* pObject, const SEQ_st_SoundContainer* pContainer, void** ppSound)
{
    if (!(pContainer->m_ulSoundFlags & SEQ_C_ulSoundFromComponent)) {
        *ppSound = pContainer->m_pSound;
        // True says whose sound it is, not that there is one: the container's own sound may be
        // null, so callers test the pointer.
        return true;
    }
    *ppSound = nullptr;
    SND_st_ObjectSoundComponent* pComponent = pSoundComponent(pObject);
    // Slot 9 is the last one accepted; -1 and 10 leave the result null.
    if (pComponent && pContainer->m_lSlotIndex >= 0 && u32(pContainer->m_lSlotIndex) < kComponentSlots)
        *ppSound = g_stServices.m_pfnComponentSlotSound(pComponent, u32(pContainer->m_lSlotIndex));
    return false;
}

void SEQ_fn_vSetSoundSeam(const SEQ_st_SoundSeam* pServices)
{
    // The table is copied, so the caller's need not outlive the call.
    g_stServices = pServices ? *pServices : kDefaultServices;
}
