/*
 * Implements five key types that turn the play position's events into calls on the AI, animation,
 * sound and render tables or into events queued for the owner. A key is filled by vRead from its
 * entry, then reacts in vEntered, vInside, vLeft or vCrossed, where the evaluator supplies the
 * owner and tells whether the position jumped. vDestroy gives back the reference the key holds, if
 * it has one, and deletes the key. The registration functions at the end make the types known to
 * the registry.
 */
#include "engine/world/seq_key_types.h"

#include "engine/foundation/loa_loader.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_registry.h"
#include "engine/world/seq_timeline_types.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"

namespace {

// The registry is given the addresses of these descriptors, so they live at file scope rather than
// inside the registration functions.
SEQ_tl_Descriptor<SEQ_st_ObjectEventKey> g_oObjectEventKeyType;
SEQ_tl_Descriptor<SEQ_st_MixPresetKey> g_oMixPresetKeyType;
SEQ_tl_Descriptor<SEQ_st_AnimationKey> g_oAnimationKeyType;
SEQ_tl_Descriptor<SEQ_st_SignalKey> g_oSignalKeyType;
SEQ_tl_Descriptor<SEQ_st_CameraKey> g_oCameraKeyType;

// The identity flag and the extended block are both tested before the AI pointer is read; the
// answer can still be null.
AI_st_ObjectAI* pAIBlock(const GAO_st_GameObject* pObject)
{
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulAI) || !pObject->m_pstExtended)
        return nullptr;
    return pObject->m_pstExtended->m_pstAI;
}

ANI_st_Actor* pActor(const GAO_st_GameObject* pObject)
{
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulActor))
        return nullptr;
    return pObject->m_pstActor;
}

}  // namespace

// ---- object event (0)

void SEQ_st_ObjectEventKey::vDestroy()
{
    // The reference must go first: SEQ_fn_vDelete ends the key, and no member may be touched after
    // it.
    if (m_pstObject)
        GAO_fn_lRelease(m_pstObject, 0);
    SEQ_fn_vDelete(this);
}

void SEQ_st_ObjectEventKey::vRead(LOA_st_LoadBuffer* pBuffer)
{
    // The reads consume the buffer in entry order, so their sequence is the file format and cannot
    // be rearranged. Unlike most of the other types here, this one has no word to skip after the
    // common fields.
    SEQ_fn_vReadKeyCommon(this, pBuffer);
    SEQ_fn_bResolveReferenceOfType(LOA_fn_ulReadReference(pBuffer), GAO_C_uwTypeGameObject,
                                   reinterpret_cast<void**>(&m_pstObject));
    m_ulValue0 = LOA_fn_ulReadInt(pBuffer);
    m_ulValue1 = LOA_fn_ulReadInt(pBuffer);
}

// Resets the object unconditionally; the AI done flag is consulted only in vFire.
void SEQ_st_ObjectEventKey::vReset()
{
    if (m_pstObject)
        GAO_fn_vResetGameObject(m_pstObject, 0);
}

// Only an object with an AI block is reset here: done flags of 0x1 lead to a reset, 0x3 do not,
// because bit 0x2 is set. The event is queued in either case, even for a key without an object,
// and after the reset.
void SEQ_st_ObjectEventKey::vFire(SEQ_st_Evaluator* pEvaluator, u32 ulCode)
{
    // An object whose AI was reset already keeps what it did since.
    if (const AI_st_ObjectAI* pAI = pAIBlock(m_pstObject);
        pAI && !(WOR_g_stAICalls.m_pfnGetDoneFlags(pAI) & SEQ_C_ucAIAlreadyReset))
        GAO_fn_vResetGameObject(m_pstObject, 0);
    SEQ_fn_bQueueKeyEvent(pEvaluator->m_pstOwner, this, pEvaluator, ulCode);
}

void SEQ_st_ObjectEventKey::vEntered(SEQ_st_Evaluator* pEvaluator)
{
    vFire(pEvaluator, SEQ_C_ulObjectEventEntered);
}

void SEQ_st_ObjectEventKey::vInside(SEQ_st_Evaluator* pEvaluator)
{
    vFire(pEvaluator, SEQ_C_ulObjectEventInside);
}

void SEQ_st_ObjectEventKey::vLeft(SEQ_st_Evaluator* pEvaluator)
{
    vFire(pEvaluator, SEQ_C_ulObjectEventLeft);
}

void SEQ_st_ObjectEventKey::vCrossed(SEQ_st_Evaluator* pEvaluator)
{
    // A jump passes over keys without playing them, so it must not queue their events.
    if (!pEvaluator->m_bJump)
        vFire(pEvaluator, SEQ_C_ulObjectEventCrossed);
}

// ---- mix preset (4)

void SEQ_st_MixPresetKey::vDestroy()
{
    if (m_pPreset)
        WOR_g_stAICalls.m_pfnReleaseResourceReference(m_pPreset);
    SEQ_fn_vDelete(this);
}

void SEQ_st_MixPresetKey::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadKeyCommon(this, pBuffer);
    // The value is dropped, but the read must stay: it moves the buffer on to the next field.
    LOA_fn_ulReadInt(pBuffer);
    m_ucA = LOA_fn_ucReadByte(pBuffer);
    m_ucB = LOA_fn_ucReadByte(pBuffer);
    m_fC = LOA_fn_fReadFloat(pBuffer);
    m_fD = LOA_fn_fReadFloat(pBuffer);
    m_fE = LOA_fn_fReadFloat(pBuffer);
    m_fF = LOA_fn_fReadFloat(pBuffer);
    SEQ_fn_bResolveReferenceOfType(LOA_fn_ulReadReference(pBuffer), SEQ_C_uwTypeMixPreset, &m_pPreset);
}

void SEQ_st_MixPresetKey::vEntered(SEQ_st_Evaluator*)
{
    // The argument order is not the field order: D goes before C, and B comes between C and E.
    if (m_pPreset)
        WOR_g_stSoundCalls.m_pfnApplyMixPreset(m_pPreset, m_ucA, m_fD, m_fC, m_ucB, m_fE);
}

// ---- animation (5)

void SEQ_st_AnimationKey::vDestroy()
{
    if (m_pAnimation)
        WOR_g_stAnimationCalls.m_pfnReleaseAnimation(m_pAnimation);
    SEQ_fn_vDelete(this);
}

void SEQ_st_AnimationKey::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadKeyCommon(this, pBuffer);
    LOA_fn_ulReadInt(pBuffer);
    SEQ_fn_bResolveReferenceOfType(LOA_fn_ulReadReference(pBuffer), SEQ_C_uwTypeAnimation, &m_pAnimation);
    m_ulValue0 = LOA_fn_ulReadInt(pBuffer);
    m_ulRequestValue = LOA_fn_ulReadInt(pBuffer);
    m_ulValue2 = LOA_fn_ulReadInt(pBuffer);
}

// Queues the timed request and, when start and end are equal, the plain one as well. A key from
// 2.0 to 3.5 queues one request, a key from 2.0 to 2.0 queues both. An owner without an actor, or
// a key without an animation, queues nothing.
void SEQ_st_AnimationKey::vRequest(SEQ_st_Evaluator* pEvaluator)
{
    GAO_st_GameObject* pOwner = pEvaluator->m_pstOwner;
    ANI_st_Actor* pstActor = pActor(pOwner);
    if (!pstActor || !m_pAnimation)
        return;
    WOR_g_stAnimationCalls.m_pfnQueueTimedRequest(pstActor, m_pAnimation, m_ulRequestValue, pOwner);
    if (m_fEnd == m_fStart)
        WOR_g_stAnimationCalls.m_pfnQueueRequest(pstActor, m_pAnimation, m_ulRequestValue, pOwner);
}

void SEQ_st_AnimationKey::vEntered(SEQ_st_Evaluator* pEvaluator)
{
    vRequest(pEvaluator);
}

void SEQ_st_AnimationKey::vCrossed(SEQ_st_Evaluator* pEvaluator)
{
    // A key with a length that is stepped over whole requests nothing; only a zero-length key
    // counts as played by being crossed.
    if (!pEvaluator->m_bJump && m_fEnd == m_fStart)
        vRequest(pEvaluator);
}

// ---- animation signal (6)

void SEQ_st_SignalKey::vDestroy()
{
    SEQ_fn_vDelete(this);
}

void SEQ_st_SignalKey::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadKeyCommon(this, pBuffer);
    LOA_fn_ulReadInt(pBuffer);
    m_ulValue = LOA_fn_ulReadInt(pBuffer);
}

// Setting the count to 0 marks the signal as answered. With a count of 2, the first key stores its
// value and clears the count; a second key then finds 0 and leaves that value alone.
void SEQ_st_SignalKey::vAnswer(SEQ_st_Evaluator* pEvaluator)
{
    ANI_st_Actor* pstActor = pActor(pEvaluator->m_pstOwner);
    if (!pstActor)
        return;
    WOR_st_ActorSignal* pSignal = WOR_g_stAnimationCalls.m_pfnGetPendingSignal(pstActor);
    if (!pSignal || pSignal->m_lCount <= 0)
        return;
    pSignal->m_lCount = 0;
    pSignal->m_ulValue = m_ulValue;
}

void SEQ_st_SignalKey::vEntered(SEQ_st_Evaluator* pEvaluator)
{
    vAnswer(pEvaluator);
}

void SEQ_st_SignalKey::vCrossed(SEQ_st_Evaluator* pEvaluator)
{
    if (!pEvaluator->m_bJump)
        vAnswer(pEvaluator);
}

// ---- camera (7)

void SEQ_st_CameraKey::vDestroy()
{
    if (m_pSetting)
        WOR_g_stAICalls.m_pfnReleaseResourceReference(m_pSetting);
    SEQ_fn_vDelete(this);
}

void SEQ_st_CameraKey::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadKeyCommon(this, pBuffer);
    m_ulFlag = LOA_fn_ulReadInt(pBuffer);
    SEQ_fn_bResolveReferenceOfType(LOA_fn_ulReadReference(pBuffer), SEQ_C_uwTypeCameraSetting, &m_pSetting);
    m_fBlendIn = LOA_fn_fReadFloat(pBuffer);
    // The entry's size depends on the flag. With 0 there is no blend-out float, so the next byte
    // is already m_ucValue and the blend-out time keeps its default of 0.3; reading the float
    // regardless would shift what follows.
    if (m_ulFlag != 0)
        m_fBlendOut = LOA_fn_fReadFloat(pBuffer);
    m_ucValue = LOA_fn_ucReadByte(pBuffer);
}

void SEQ_st_CameraKey::vEntered(SEQ_st_Evaluator*)
{
    if (m_pSetting)
        WOR_g_stRenderCalls.m_pfnBlendCameraToSetting(m_pSetting, m_fBlendIn, m_ucValue);
}

void SEQ_st_CameraKey::vLeft(SEQ_st_Evaluator*)
{
    // The setting is not passed on, only tested: a key without one never blended the camera in, so
    // it must not blend it back.
    if (m_pSetting)
        WOR_g_stRenderCalls.m_pfnBlendCameraBack(m_fBlendOut);
}

// ---- registration

void SEQ_fn_vRegisterObjectEventKey()
{
    SEQ_fn_bRegisterKeyType(SEQ_C_ucObjectEventKeyType, &g_oObjectEventKeyType);
}

void SEQ_fn_vRegisterMixPresetKey()
{
    SEQ_fn_bRegisterKeyType(SEQ_C_ucMixPresetKeyType, &g_oMixPresetKeyType);
}

void SEQ_fn_vRegisterAnimationKey()
{
    SEQ_fn_bRegisterKeyType(SEQ_C_ucAnimationKeyType, &g_oAnimationKeyType);
}

void SEQ_fn_vRegisterSignalKey()
{
    SEQ_fn_bRegisterKeyType(SEQ_C_ucSignalKeyType, &g_oSignalKeyType);
}

void SEQ_fn_vRegisterCameraKey()
{
    SEQ_fn_bRegisterKeyType(SEQ_C_ucCameraKeyType, &g_oCameraKeyType);
}
