/*
 * Lets AI code drive the visual effects of the object its context currently targets, along with
 * some renderer and sky settings. For the object's own effects, control runs from Current through
 * ExtendedField to the effect list or the dust block, and from there to an element or a particle
 * system. A null at a required step turns the call into a no-op or a default answer. The functions
 * then write fields directly or hand over to the particle, environment and renderer code. The dust
 * trigger count and the last dust object are shared by all objects, as are the sky flash settings.
 */
#include "engine/ai/functions/ai_effect_functions.h"
#include "engine/ai/functions/ai_engine_handles.h"

#include <algorithm>
#include <cmath>

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/animation/skl_constraint_callbacks.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/render/ren_effect_kinds.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_pose.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"

namespace {

// Row indices into a placement or element matrix; row 3 is also the translation that Prewarm
// shifts.
constexpr u32 kDirectionRow = 1;
constexpr u32 kOffsetRow = 3;
// Keeps the low five bits of an event number, so 0x25 is passed on as 5.
constexpr u32 kEventBits = 0x1Fu;
// The child a path step falls back to when its byte is 0 or above the slot count.
constexpr u32 kRootChild = 0;
// Bits 0x18 of the object's first flag byte (the low byte of its state flags).
constexpr u16 kQueueRefused = GAO_C_uwStateNoBroadPhase | GAO_C_uwStateComputeBox;
constexpr s32 kFlashCountdown = 5;
// Viewport view flags: 0x20 has the view work out its depth of field from
// the three distances; what 0x10 changes is not settled.
constexpr u32 kViewFlag10 = 0x10;
constexpr u32 kViewDepthOfField = 0x20;

// Counts triggers across all objects, not per object.
u32 g_ulDustTriggers = 0;
// Not owned: just the address of the object in the latest DustTrigger, replaced by the next one.
GAO_st_GameObject* g_pstLastDust = nullptr;

// Null while no AI context is set, so the accessors built on this must accept a missing object.
GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

// The identity bit tells whether the object carries the block, and the member pointer picks the
// field, so the effect list and the dust block share one set of checks. The answer can still be
// null when the field itself is empty.
template <typename T>
T* ExtendedField(T* GAO_st_ExtendedBlock::*pField, u32 ulIdentity)
{
    const GAO_st_GameObject* o = Current();
    if (!o || !(o->m_ulIdentityFlags & ulIdentity) || !o->m_pstExtended)
        return nullptr;
    return o->m_pstExtended->*pField;
}

// Viewport n of the current world; null when the index names none.
REN_st_Viewport* Viewport(u32 ulViewport)
{
    // Only the low 8 bits of the index count: 256 asks for viewport 0.
    return WOR_fn_pstGetViewport(WOR_g_CurrentWorld, static_cast<u8>(ulViewport));
}

PAR_st_EffectList* List()
{
    return ExtendedField(&GAO_st_ExtendedBlock::m_pstEffectList, GAO_C_ulEffectList);
}

// The answer points into the list's own array, so it must not be kept past a change to that list.
// With two entries, 0x101 gives entry 1 and 0x102 gives null.
PAR_st_AttachedEffect* Element(u32 ulElement)
{
    PAR_st_EffectList* l = List();
    const u32 n = ulElement & 0xFFu;
    return l && l->m_pstEntries && n < l->m_ucCount ? &l->m_pstEntries[n] : nullptr;
}

// A missing element reads as a clear flag, so false does not prove that the element exists.
bool ElementFlag(u32 ulElement, u32 ulFlag)
{
    const PAR_st_AttachedEffect* e = Element(ulElement);
    return e && (e->m_ulFlags & ulFlag);
}

void SetFlag(u32* pulFlags, u32 ulFlag, bool bOn)
{
    *pulFlags = bOn ? *pulFlags | ulFlag : *pulFlags & ~ulFlag;
}

MTH_st_Vector3 Row(const MTH_st_Matrix& m, u32 r)
{
    return MTH_st_Vector3{m.m[r][0], m.m[r][1], m.m[r][2]};
}

void SetRow(MTH_st_Matrix* m, u32 r, const MTH_st_Vector3& v)
{
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
}

// The object pointer is untyped. The kind test must come before the flags are read, because only
// an emitter element's object may be read as an emitter instance.
bool GeneratorActive(const PAR_st_AttachedEffect& e)
{
    const auto* p = static_cast<const PAR_st_EmitterInstance*>(e.m_p_Object);
    return e.m_ulKind == PAR_C_ulElementEmitter && p && (p->m_uwFlags & PAR_C_uwEmitting);
}

// True only when the element was active and the stop call reported success. Inactive elements are
// never passed on, which keeps them out of the count in AI_fn_lFxStopAll.
bool StopElement(PAR_st_AttachedEffect* e)
{
    return e && (e->m_ulFlags & PAR_C_ulElementActive) && PAR_fn_bStartStopElement(0, e);
}

// ---- the dust block

PAR_st_GeneratorRef* Dust()
{
    return ExtendedField(&GAO_st_ExtendedBlock::m_pstGenerator, GAO_C_ulParticles);
}

// Can be null even when Dust() is not: the block may exist without a system.
PAR_cl_ParticleSystemInstance* Root()
{
    PAR_st_GeneratorRef* d = Dust();
    return d ? d->m_po_System : nullptr;
}

// Whether the system's generator defines child n.
bool DefinesChild(const PAR_cl_ParticleSystemInstance* s, u32 ulChild)
{
    // Accepts a null system, and checks the slot number before indexing the children, so callers
    // need neither test.
    return s && s->m_pst_Generator && ulChild < PAR_C_ulChildSlots &&
           s->m_pst_Generator->m_ast_Children[ulChild].m_pst_Child;
}

// Child n of the root when the template defines it and it has an instance.
PAR_cl_ParticleSystemInstance* RootChild(u32 ulChild)
{
    PAR_cl_ParticleSystemInstance* r = Root();
    if (!DefinesChild(r, ulChild))
        return nullptr;
    // Unlike Walk, this creates nothing: a child the template defines but that has no ref yet
    // gives null.
    const PAR_st_GeneratorRef* c = r->m_apst_Children[ulChild];
    return c ? c->m_po_System : nullptr;
}

// Follows the path one byte at a time from the root. The bytes 2, 0, 5 lead to child 1, then its
// child 0, then its child 4. An empty path skips the loop and gives the root, while a handle
// without an array gives null.
PAR_cl_ParticleSystemInstance* Walk(AI_st_ArrayHandle hPath)
{
    PAR_cl_ParticleSystemInstance* s = Root();
    const AI_st_Array* a = AI_fn_pGetArray(hPath);
    // No system lies as deep as the tree's walks go (a generator that names
    // itself as its child would grow a level for every step of the path): a
    // longer path names nothing and is not walked.
    if (!s || !a || a->m_lCount >= s32(PAR_C_ulMaxTreeDepth))
        return nullptr;
    const auto* pucSteps = static_cast<const u8*>(a->m_pData);
    for (s32 i = 0; i < a->m_lCount && s; ++i) {
        const u8 b = pucSteps[i];
        // With 16 slots, byte 16 gives child 15 and byte 17 gives child 0, so the index always
        // fits the children array.
        const u32 ulChild = b == 0 || b > PAR_C_ulChildSlots ? kRootChild : u32(b) - 1;
        // Must run before the slot is read, as the ref may not exist yet. Even a mere query by
        // path can therefore add children to the tree.
        PAR_fn_vEnsureChildRef(s, ulChild);
        const PAR_st_GeneratorRef* c = s->m_apst_Children[ulChild];
        // A null here ends the loop through its condition, and the whole path then names nothing.
        s = c ? c->m_po_System : nullptr;
    }
    return s;
}

// A handle that names no array is not a root path, although its count could not be read either.
bool IsRootPath(AI_st_ArrayHandle hPath)
{
    const AI_st_Array* a = AI_fn_pGetArray(hPath);
    return a && a->m_lCount == 0;
}

// The caller must make sure there is a current object: the dust callers do so by testing Dust() or
// by holding a system found through it. The system itself may be null; the count, the record and
// the dust effect still happen, and only the tree update is left out.
void DustTrigger(PAR_cl_ParticleSystemInstance* s)
{
    GAO_st_GameObject* o = Current();
    ++g_ulDustTriggers;
    g_pstLastDust = o;
    const ENG_st_Clock* clock = ENG_fn_pdGetClock();
    const f32 fNow = static_cast<f32>(clock->m_dTotalGameTime);
    MTH_st_Matrix m;
    GAO_fn_vGetPlacementMatrix(o, &m);
    ENV_fn_pstTriggerDustEffect(o, &m);
    if (s)
        PAR_fn_vUpdateSystemTree(s, 0, &m, fNow, clock->m_fGameFrameTime, 0, nullptr, nullptr, nullptr);
}

// Needs a current object, which a system reached through Root implies. The time is returned as
// given, not measured.
f32 Prewarm(PAR_cl_ParticleSystemInstance* s, f32 fTime)
{
    MTH_st_Vector3 p{};
    PAR_fn_vRandomEmitPosition(s, &p);
    MTH_st_Matrix m;
    GAO_fn_vGetPlacementMatrix(Current(), &m);
    // The random position is added straight to the translation, without being turned by the
    // matrix: a placement at (10, 0, 5) and a position of (1, 2, 0) start the run at (11, 2, 5).
    m.m[kOffsetRow][0] += p.x;
    m.m[kOffsetRow][1] += p.y;
    m.m[kOffsetRow][2] += p.z;
    PAR_fn_vRunForTime(&m, s, static_cast<f32>(ENG_fn_pdGetClock()->m_dTotalGameTime), fTime);
    return fTime;
}

// Particle systems keep their vectors as plain float arrays, so the components are copied one by
// one.
void Copy3(f32* pfOut, const MTH_st_Vector3* v)
{
    pfOut[0] = v->x;
    pfOut[1] = v->y;
    pfOut[2] = v->z;
}

void SetShape(AI_st_ArrayHandle hPath, u32 ulShape, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    // The vectors are tested before the walk, so a null argument neither changes the system nor
    // creates children along the path.
    PAR_cl_ParticleSystemInstance* s = pA && pB ? Walk(hPath) : nullptr;
    if (!s)
        return;
    s->m_ulShape = ulShape;
    // Stored as given: unlike SetRange, nothing orders the two vectors.
    Copy3(s->m_st_ExtentMin, pA);
    Copy3(s->m_st_ExtentMax, pB);
}

void SetRange(AI_st_ArrayHandle hPath, u32 ulShape, f32 fMin, f32 fMax)
{
    if (PAR_cl_ParticleSystemInstance* s = Walk(hPath)) {
        s->m_ulShape = ulShape;
        // Keeps the minimum from exceeding the maximum: 5 and 3 are stored as 3 and 3, while 1 and
        // 3 stay as they are.
        s->m_fRadiusMin = std::min(fMin, fMax);
        s->m_fRadiusMax = fMax;
    }
}

// The member pointer names the field to write, so the scalar setters share one walk and one null
// test.
void SetScalar(AI_st_ArrayHandle hPath, f32 PAR_cl_ParticleSystemInstance::*pField, f32 fValue)
{
    if (PAR_cl_ParticleSystemInstance* s = Walk(hPath))
        s->*pField = fValue;
}

// 0xAARRGGBB: red, green and blue scaled by the intensity, alpha not.
void Colour(f32* pfOut, u32 ulColour, f32 fIntensity)
{
    // The result is not clamped: 0x80FF4000 at intensity 2 gives red 2.0, green about 0.502, blue
    // 0 and alpha about 0.502.
    pfOut[0] = static_cast<f32>((ulColour >> 16) & 0xFFu) / 255.0f * fIntensity;
    pfOut[1] = static_cast<f32>((ulColour >> 8) & 0xFFu) / 255.0f * fIntensity;
    pfOut[2] = static_cast<f32>(ulColour & 0xFFu) / 255.0f * fIntensity;
    pfOut[3] = static_cast<f32>(ulColour >> 24) / 255.0f;
}

}  // namespace

// ---- the effect list ----

u8 AI_fn_ucFxGetElementCount()
{
    const PAR_st_EffectList* l = List();
    return l ? l->m_ucCount : 0;
}

// Writes the first three cells of the translation row only; the rest of the matrix stays.
void AI_fn_vFxSetElementVector(u32 ulElement, const MTH_st_Vector3* pV)
{
    if (PAR_st_AttachedEffect* e = pV ? Element(ulElement) : nullptr)
        SetRow(&e->m_st_Matrix, kOffsetRow, *pV);
}

// A missing element gives the zero vector. The output is written in either case, so it must point
// at a vector.
void AI_fn_stFxGetElementVector(MTH_st_Vector3* pOut, u32 ulElement)
{
    const PAR_st_AttachedEffect* e = Element(ulElement);
    *pOut = e ? Row(e->m_st_Matrix, kOffsetRow) : MTH_st_Vector3{};
}

void AI_fn_vFxSetElementDirection(u32 ulElement, const MTH_st_Vector3* pV)
{
    PAR_st_AttachedEffect* e = pV ? Element(ulElement) : nullptr;
    // A null vector gets length 0 here, so the test below covers it as well.
    const f32 fLengthSq = pV ? pV->x * pV->x + pV->y * pV->y + pV->z * pV->z : 0.0f;
    // A zero vector has no direction: the element keeps its own.
    if (!e || fLengthSq <= 0.0f)
        return;
    // Scales to unit length: (0, 3, 4) has a squared length of 25 and a scale of 0.2, and is
    // stored as (0, 0.6, 0.8).
    const f32 fScale = std::sqrt(1.0f / fLengthSq);
    SetRow(&e->m_st_Matrix, kDirectionRow, MTH_st_Vector3{pV->x * fScale, pV->y * fScale, pV->z * fScale});
}

// A zero vector means that there is no such element, since the setter never stores one.
void AI_fn_stFxGetElementDirection(MTH_st_Vector3* pOut, u32 ulElement)
{
    const PAR_st_AttachedEffect* e = Element(ulElement);
    *pOut = e ? Row(e->m_st_Matrix, kDirectionRow) : MTH_st_Vector3{};
}

void AI_fn_vFxStartAll()
{
    PAR_fn_vStartEffectList(List(), 1);
}

// Only raises the restart bit; nothing is started during this call.
void AI_fn_vFxMarkElement(u32 ulElement)
{
    if (PAR_st_AttachedEffect* e = Element(ulElement))
        e->m_ulFlags |= PAR_C_ulElementRestart;
}

void AI_fn_vFxSetListFlag(bool bOn)
{
    if (PAR_st_EffectList* l = List())
        SetFlag(&l->m_ulFlags, PAR_C_ulListSuspended, bOn);
}

void AI_fn_vFxSetElementFlag(u32 ulElement, bool bOn)
{
    if (PAR_st_AttachedEffect* e = Element(ulElement))
        SetFlag(&e->m_ulFlags, PAR_C_ulElementDisabled, bOn);
}

s32 AI_fn_lFxStopAll()
{
    PAR_st_EffectList* l = List();
    s32 lStopped = 0;
    // The list is tested in the loop condition, so an object without one answers 0.
    for (u32 i = 0; l && i < l->m_ucCount; ++i)
        lStopped += StopElement(&l->m_pstEntries[i]) ? 1 : 0;
    return lStopped;
}

void AI_fn_vFxStopElement(u32 ulElement)
{
    StopElement(Element(ulElement));
}

bool AI_fn_bFxIsListIdle()
{
    return PAR_fn_bEffectListIdle(List());
}

// A missing element answers false here, whereas the dust queries count a missing system as
// finished.
bool AI_fn_bFxIsElementDone(u32 ulElement)
{
    const PAR_st_AttachedEffect* e = Element(ulElement);
    return e && PAR_fn_bEffectElementDone(e);
}

bool AI_fn_bFxAreAllRunning()
{
    const PAR_st_EffectList* l = List();
    return l && PAR_fn_bEffectListAllFlagged(l);
}

bool AI_fn_bFxIsElementRunning(u32 ulElement)
{
    return ElementFlag(ulElement, PAR_C_ulElementActive);
}

// True also without a list or without any emitter element; one active emitter is enough to make it
// false.
bool AI_fn_bFxAreGeneratorsIdle()
{
    const PAR_st_EffectList* l = List();
    for (u32 i = 0; l && i < l->m_ucCount; ++i)
        if (GeneratorActive(l->m_pstEntries[i]))
            return false;
    return true;
}

// Stricter than the query over the whole list: a missing element or one of another kind answers
// false. An emitter element without an object counts as idle.
bool AI_fn_bFxIsGeneratorIdle(u32 ulElement)
{
    const PAR_st_AttachedEffect* e = Element(ulElement);
    return e && e->m_ulKind == PAR_C_ulElementEmitter && !GeneratorActive(*e);
}

bool AI_fn_bFxGetListFlag()
{
    const PAR_st_EffectList* l = List();
    return l && (l->m_ulFlags & PAR_C_ulListSuspended);
}

bool AI_fn_bFxGetElementFlag(u32 ulElement)
{
    return ElementFlag(ulElement, PAR_C_ulElementDisabled);
}

bool AI_fn_bFxIsListEmpty()
{
    const PAR_st_EffectList* l = List();
    return !l || l->m_ucCount == 0;
}

bool AI_fn_bFxIsTrail(u32 ulElement)
{
    const PAR_st_AttachedEffect* e = Element(ulElement);
    return e && e->m_ulKind == PAR_C_ulElementTrail;
}

u8 AI_fn_ucFxToggleByMask(u32 ulBit)
{
    // The result is narrowed to an unsigned byte, so a -1 would reach AI code as 255.
    return static_cast<u8>(PAR_fn_cEffectEvent(List(), ulBit & kEventBits));
}

// ---- the dust emitter ----

u32 AI_fn_ulDustTriggerCount()
{
    return g_ulDustTriggers;
}

GAO_st_GameObject* AI_fn_pstLastDustObject()
{
    return g_pstLastDust;
}

// No system counts as finished, so AI code that waits for the end does not wait on an object
// without dust.
bool AI_fn_bDustIsFinished()
{
    const PAR_cl_ParticleSystemInstance* r = Root();
    return !r || PAR_fn_bIsSystemFinished(r);
}

void AI_fn_vDustTrigger()
{
    // Tests the block and not the system: a block without a system still counts, is recorded and
    // triggers its dust effect.
    if (Dust())
        DustTrigger(Root());
}

// Counts what the template defines, not what exists, so a counted child may still have no instance
// for the calls by child number. Without a root the answer is 0.
u8 AI_fn_ucDustCountChildren()
{
    const PAR_cl_ParticleSystemInstance* r = Root();
    u8 n = 0;
    for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
        n = static_cast<u8>(n + (DefinesChild(r, i) ? 1 : 0));
    return n;
}

void AI_fn_vDustTriggerChild(u32 ulChild)
{
    // A number that names no child still triggers the object's dust effect, just without a system
    // update.
    if (Dust())
        DustTrigger(RootChild(ulChild));
}

bool AI_fn_bDustIsChildFinished(u32 ulChild)
{
    const PAR_cl_ParticleSystemInstance* c = RootChild(ulChild);
    return !c || PAR_fn_bIsSystemFinished(c);
}

f32 AI_fn_fDustPrewarm(f32 fTime)
{
    const PAR_st_GeneratorRef* d = Dust();
    // The block's own template and its system must both be there; otherwise nothing runs.
    return d && d->m_pst_Generator && d->m_po_System ? Prewarm(d->m_po_System, fTime) : 0.0f;
}

f32 AI_fn_fDustPrewarmChild(u32 ulChild, f32 fTime)
{
    PAR_cl_ParticleSystemInstance* c = RootChild(ulChild);
    return c && c->m_pst_Generator ? Prewarm(c, fTime) : 0.0f;
}

bool AI_fn_bDustPathFinished(AI_st_ArrayHandle hPath)
{
    const PAR_cl_ParticleSystemInstance* s = Walk(hPath);
    return !s || PAR_fn_bIsSystemFinished(s);
}

// Unlike the trigger by child number, a path that names nothing triggers nothing, and the count
// stays as it was.
void AI_fn_vDustTriggerPath(AI_st_ArrayHandle hPath)
{
    if (PAR_cl_ParticleSystemInstance* s = Walk(hPath))
        DustTrigger(s);
}

void AI_fn_vDustSetDirections(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    PAR_cl_ParticleSystemInstance* s = pA && pB ? Walk(hPath) : nullptr;
    if (!s)
        return;
    Copy3(s->m_st_VelocityMin, pA);
    Copy3(s->m_st_VelocityMax, pB);
}

void AI_fn_vDustSetParams12(AI_st_ArrayHandle hPath, s32 lP1, s32 lP2)
{
    if (PAR_cl_ParticleSystemInstance* s = Walk(hPath)) {
        // Both bounds are stored unordered, with their bits kept.
        s->m_ulBurstMin = static_cast<u32>(lP1);
        s->m_ulBurstMax = static_cast<u32>(lP2);
    }
}

void AI_fn_vDustSetParam3(AI_st_ArrayHandle hPath, f32 fP3)
{
    SetScalar(hPath, &PAR_cl_ParticleSystemInstance::m_fSizeScale, fP3);
}

void AI_fn_vDustSetParam4(AI_st_ArrayHandle hPath, f32 fP4)
{
    SetScalar(hPath, &PAR_cl_ParticleSystemInstance::m_fLifeScale, fP4);
}

void AI_fn_vDustSetParam5(AI_st_ArrayHandle hPath, f32 fP5)
{
    SetScalar(hPath, &PAR_cl_ParticleSystemInstance::m_fAlphaScale, fP5);
}

void AI_fn_vDustSetParam6(AI_st_ArrayHandle hPath, f32 fP6)
{
    SetScalar(hPath, &PAR_cl_ParticleSystemInstance::m_fAlphaMul, fP6);
}

void AI_fn_vDustSetParam6All(f32 fP6)
{
    // Takes no path: the root is handed to the particle code instead of having its field written
    // here.
    if (PAR_cl_ParticleSystemInstance* r = Root())
        PAR_fn_vSetAlphaMul(r, fP6);
}

void AI_fn_vDustSetShape0(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    SetShape(hPath, 0, pA, pB);
}

void AI_fn_vDustSetShape1(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    SetShape(hPath, 1, pA, pB);
}

void AI_fn_vDustSetRange2(AI_st_ArrayHandle hPath, f32 fMin, f32 fMax)
{
    SetRange(hPath, 2, fMin, fMax);
}

void AI_fn_vDustSetRange3(AI_st_ArrayHandle hPath, f32 fMin, f32 fMax)
{
    SetRange(hPath, 3, fMin, fMax);
}

void AI_fn_vDustSetBoxMin(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pV)
{
    PAR_cl_ParticleSystemInstance* s = pV ? Walk(hPath) : nullptr;
    // The bounds hold six floats, the minimum in cells 0 to 2 and the maximum in 3 to 5; this call
    // leaves the maximum alone.
    if (s)
        Copy3(&s->m_st_Bounds[0], pV);
}

void AI_fn_vDustSetBox(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pMin, const MTH_st_Vector3* pMax)
{
    PAR_cl_ParticleSystemInstance* s = pMin && pMax ? Walk(hPath) : nullptr;
    if (!s)
        return;
    Copy3(&s->m_st_Bounds[0], pMin);
    Copy3(&s->m_st_Bounds[3], pMax);
}

void AI_fn_vDustClearParticles(AI_st_ArrayHandle hPath)
{
    if (PAR_cl_ParticleSystemInstance* s = Walk(hPath))
        PAR_fn_vKillParticles(s);
}

void AI_fn_vDustSetEmitting(AI_st_ArrayHandle hPath, bool bOn)
{
    PAR_cl_ParticleSystemInstance* s = Walk(hPath);
    if (!s)
        return;
    s->m_bEmitting = bOn ? 1 : 0;
    // Decided by the path's length, not by the system reached: only an empty path passes the
    // setting on.
    if (!IsRootPath(hPath))
        return;
    // Goes one level down only. Children without an instance are skipped, not created, and deeper
    // systems keep their own setting.
    for (const PAR_st_GeneratorRef* c : s->m_apst_Children)
        if (c && c->m_po_System)
            c->m_po_System->m_bEmitting = s->m_bEmitting;
}

void AI_fn_vDustSetColours(AI_st_ArrayHandle hPath, u32 ulStart, u32 ulEnd, f32 fStartIntensity,
                           f32 fEndIntensity)
{
    PAR_cl_ParticleSystemInstance* s = Walk(hPath);
    if (!s)
        return;
    Colour(s->m_st_ColorOverrideA, ulStart, fStartIntensity);
    Colour(s->m_st_ColorOverrideB, ulEnd, fEndIntensity);
    // Switches the override on for both colours; no function here switches it off again.
    s->m_bColorOverride = 1;
}

// ---- the renderer's pooled effects ----

s32 AI_fn_lFxBuildPooledEffect(u32 ulKind, u32 ulCount, MAT_st_Material* pstMaterial, const MTH_st_Matrix* pTransform,
                               const MTH_st_Vector3* pSize, const MTH_st_Vector3* pParameters)
{
    REN_st_EffectPool* pool = REN_fn_pstGetEffectPool();
    // A null material is allowed, but one that is given must pass the live check before the
    // renderer sees it.
    if (!pool || !pTransform || (pstMaterial && !AI_fn_pstLiveMaterial(2668, pstMaterial)))
        return 0;
    REN_fn_vSpawnEffectParticles(pool, ulKind, ulCount, pstMaterial, pTransform, pSize, pParameters);
    // Reads the renderer's own count, so it must follow the spawn directly; the requested count is
    // not what is answered.
    return s32(REN_fn_ulLastBurstCount());
}

void AI_fn_vFxSetPoolSettings(u32 ulElement, u32 ulMode)
{
    REN_fn_vSetEffectRequestElement(static_cast<u8>(ulElement), ulMode);
}

void AI_fn_vFxQueuePooledEffect(u32 ulKind, u32 ulCount, MAT_st_Material* pstMaterial, const MTH_st_Vector3* pFirst,
                                const MTH_st_Vector3* pSecond)
{
    const GAO_st_GameObject* o = Current();
    // The object is tested first because its state flags are read next, and its placement and
    // visual go into the request.
    if (!o || (o->m_uwStateFlags & kQueueRefused) || (pstMaterial && !AI_fn_pstLiveMaterial(2670, pstMaterial)))
        return;
    // The two vectors change places here: the second is passed ahead of the first.
    REN_fn_vQueueEffectRequest(o->m_pPlacement, o->m_pstVisual, ulKind, ulCount, pstMaterial, pSecond, pFirst);
}

void AI_fn_vFxSetFlash(bool bOn, s32 lA, s32 lB)
{
    ENV_st_SkyFlash& f = ENV_stSkyFlash;
    // Both values are needed: a request to switch on with 3 and 0 switches off and clears both.
    ENV_bLightningOn = bOn && lA != 0 && lB != 0;
    if (ENV_bLightningOn) {
        f.m_lA = lA;
        f.m_lB = lB;
        f.m_lSecondFlag = 1;
        f.m_fStrength = 1.0f;
    } else {
        // The strength and the third pair keep their last values when the flash goes off.
        f.m_lA = f.m_lB = 0;
        f.m_lSecondFlag = 0;
    }
}

void AI_fn_vFxSetFlashPair(s32 lA, s32 lB)
{
    ENV_stSkyFlash.m_lThirdA = lA;
    // The second value depends on the first: 0 and 7 are stored as 0 and 0.
    ENV_stSkyFlash.m_lThirdB = lA != 0 ? lB : 0;
}

void AI_fn_vFxSetLightObject(const GAO_st_GameObject* pstObject)
{
    constexpr u32 kLitMatrix = GAO_C_ulLight | GAO_C_ulMatrix;
    LGT_st_Light* l = nullptr;
    // Comparing with the full mask demands both bits; a plain non-zero test would let an object
    // through with only one of them.
    if (pstObject && (pstObject->m_ulIdentityFlags & kLitMatrix) == kLitMatrix && pstObject->m_pstExtended)
        l = pstObject->m_pstExtended->m_pstLight;
    // The object is read only when a light was found, which proves it is not null. Without a
    // light, both arguments are null and replace the earlier source.
    REN_fn_vSetEffectLightSource(l, l ? pstObject->m_pPlacement : nullptr);
}

void AI_fn_vFxSetFlashDirection(const MTH_st_Vector3* pstWind)
{
    if (pstWind)
        REN_fn_vSetEffectWind(pstWind);
}

void AI_fn_vFxSetFlashFlag(s32 lValue)
{
    // Writes the same flag as AI_fn_vFxSetFlash, so a value set here lasts only until the next
    // call of that function.
    ENV_stSkyFlash.m_lSecondFlag = lValue;
}

void AI_fn_vFxFlash()
{
    // A call while the countdown is running loads the full value again.
    ENV_lFlashFrames = kFlashCountdown;
}

// ---- viewport effect settings ----

void AI_fn_vFxSetViewportByte(u32 ulViewport, s32 lValue)
{
    if (REN_st_Viewport* v = Viewport(ulViewport))
        v->m_ucByteB = static_cast<u8>(lValue);
}

void AI_fn_vFxSetViewportFlag10(u32 ulViewport, bool bOn)
{
    if (REN_st_Viewport* v = Viewport(ulViewport))
        v->m_ulViewFlags = bOn ? (v->m_ulViewFlags | kViewFlag10) : (v->m_ulViewFlags & ~kViewFlag10);
}

void AI_fn_vFxMarkViewport(u32 ulViewport)
{
    if (REN_st_Viewport* v = Viewport(ulViewport))
        v->m_aulWordsB[0] = 1;
}

void AI_fn_vFxSetViewportTint(u32 ulViewport, bool bOn, s32 lFocus, s32 lNear, s32 lFar)
{
    REN_st_Viewport* v = Viewport(ulViewport);
    if (!v)
        return;
    // The distances are stored even when the effect is being switched off; the flag alone decides
    // whether the view uses them.
    v->m_fFocus = static_cast<f32>(lFocus);
    v->m_fNearRange = static_cast<f32>(lNear);
    v->m_fFarRange = static_cast<f32>(lFar);
    v->m_ulViewFlags = bOn ? (v->m_ulViewFlags | kViewDepthOfField) : (v->m_ulViewFlags & ~kViewDepthOfField);
}

// ---- the bone-constraint callbacks ----

void AI_fn_vFxAddConstraintCallback(SKL_st_ConstraintCallback* pstCallback)
{
    SKL_fn_bAddConstraintCallback(pstCallback);
}

void AI_fn_vFxRemoveConstraintCallback(SKL_st_ConstraintCallback* pstCallback)
{
    SKL_fn_vRemoveConstraintCallback(pstCallback);
}

bool AI_fn_bFxTestConstraints(s32 lKind, const MTH_st_Vector3* pPoint, f32 fValue)
{
    // A null point answers false without any callback being asked.
    return pPoint && SKL_fn_bTestConstraintCallbacks(lKind, pPoint, fValue);
}
