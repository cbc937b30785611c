// The game's answers to the sound engine.
#include "engine/sound/snd_callbacks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_wave_markers.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_volume_lines.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_text.h"
#include "trov/core/trov_number.h"

namespace {

// Answers the sound engine's questions about game objects, the listener and the global values, and
// takes in the markers that sounds carry. Object queries turn a cell into a pointer and read the
// object's table entry through WithInfo, which holds the table's lock while the answer is copied
// out. Queries for no object go to the global switches and parameters of the sound context
// instead. Listener queries read the first tracked record without taking that lock. Marker texts
// run the other way: they write codes into the object's sound component or an event into its table
// entry.
constexpr u32 kSwitchKeys = 64;
// Caps parameter values read from an object's entry; global parameters are returned uncapped.
constexpr f32 kParameterCap = 1000.0f;
// Also the least size of the array that a caller of the position list must provide.
constexpr u32 kPositionListEntries = 8;
// Marker texts shorter than this carry nothing.
constexpr u32 kMarkerMinLength = 14;
constexpr unsigned char kMarkerCodes = 0xFE;
// Marker weights are written as whole numbers of this unit, so 5000 becomes 0.5.
constexpr f32 kMarkerWeightUnit = 0.0001f;

constexpr MTH_st_Vector3 kRow0 = {1.0f, 0.0f, 0.0f};
constexpr MTH_st_Vector3 kRow1 = {0.0f, 1.0f, 0.0f};

_SND_tdstVectorFloat Out(const MTH_st_Vector3& v)
{
    return {v.x, v.y, v.z};
}

MTH_st_Vector3 Row(const MTH_st_Matrix& m, int r)
{
    return MTH_fn_stGetRow(&m, r);
}

// The no-object cell must be caught before the conversion; the null it gives makes WithInfo answer
// false.
GAO_st_GameObject* Object(u32 ulObject)
{
    return ulObject == SND_C_ulNoObject ? nullptr : Trov::CellToPointer<GAO_st_GameObject>(ulObject);
}

// The listener: the first tracked record, null without one.
const SND_st_TrackedObject* Listener()
{
    // Takes no lock, so it may also be used inside a WithInfo call. The pointer leads into the
    // table itself and must not be kept past the use at hand.
    const SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    return t && t->m_ulTrackedCount > 0 ? &t->m_astTracked[0] : nullptr;
}

// fn(entry) under the table's lock when the object has an entry; false
// without one.
template <typename F>
bool WithInfo(const GAO_st_GameObject* pObject, F&& fn)
{
    SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    if (!t || !pObject)
        return false;
    // The mutex is not re-entrant: fn must not call WithInfo again, nor any callback here that
    // does. The entry is found and used under the same lock, so fn should copy what it needs and
    // keep no reference to it.
    const std::lock_guard<std::mutex> oGuard(t->m_oLock);
    SND_st_ObjectSoundInfo* pInfo = SND_fn_pstFindObjectSoundInfo(t, pObject);
    if (!pInfo)
        return false;
    fn(*pInfo);
    return true;
}

// The first record with the key wins. Without a match the output is not written, so callers give
// it their default beforehand.
bool FindGlobalSwitch(u32 ulKey, u32* pulValue)
{
    const SND_st_SoundContext* c = g_pstSoundContext;
    if (!c)
        return false;
    const auto* p = ENG_fn_pArrayData<SND_st_SwitchValue>(&c->m_stGlobalSwitches);
    for (u32 i = 0; i < c->m_stGlobalSwitches.m_ulCount; ++i)
        if (p[i].m_ucKey == ulKey) {
            *pulValue = p[i].m_ulValue;
            return true;
        }
    return false;
}

// The first global parameter record of the kind and key; null without one.
const SND_st_GlobalParameter* FindGlobalParameter(u8 ucKind, u32 ulKey)
{
    const SND_st_SoundContext* c = g_pstSoundContext;
    if (!c)
        return nullptr;
    const auto* p = ENG_fn_pArrayData<SND_st_GlobalParameter>(&c->m_stGlobalParameters);
    for (u32 i = 0; i < c->m_stGlobalParameters.m_ulCount; ++i)
        if (p[i].m_ucKind == ucKind && p[i].m_ucKey == ulKey)
            return &p[i];
    return nullptr;
}

// The position P seen from the tracked record nearest to it: P itself when
// that is the listener, else P in that record's frame.
MTH_st_Vector3 RelativeToNearestTracked(const SND_st_ObjectSoundTable& t, const MTH_st_Vector3& P)
{
    // Squared distances in double order the records as the distances do,
    // without a root, and hold the square of the 1e25 the search starts from.
    f64 dBest = 1e50;
    u32 ulBest = SND_C_ulTrackedObjects;
    for (u32 i = 0; i < t.m_ulTrackedCount && i < SND_C_ulTrackedObjects; ++i) {
        const MTH_st_Vector3& Q = t.m_astTracked[i].m_stPosition;
        const f64 dx = f64(P.x) - Q.x, dy = f64(P.y) - Q.y, dz = f64(P.z) - Q.z;
        const f64 d = dx * dx + dy * dy + dz * dz;
        // Strictly less, so of records at equal distance the earliest stays; the listener at index
        // 0 therefore wins any tie.
        if (d < dBest) {
            dBest = d;
            ulBest = i;
        }
    }
    // Index 0 is the listener, and the start value means that no record was near enough to count
    // or none exists; both leave P in world coordinates.
    if (ulBest == 0 || ulBest == SND_C_ulTrackedObjects)
        return P;
    const SND_st_TrackedObject& r = t.m_astTracked[ulBest];
    MTH_st_Vector3 D;
    MTH_fn_vSubVector(&P, &r.m_stPosition, &D);
    const MTH_st_Matrix& m = r.m_stOrientation;
    return {D.x * m.m[0][0] + D.y * m.m[1][0] + D.z * m.m[2][0], D.x * m.m[0][1] + D.y * m.m[1][1] + D.z * m.m[2][1],
            D.x * m.m[0][2] + D.y * m.m[1][2] + D.z * m.m[2][2]};
}

// The object's world position, from the frame's safe copy of its matrix on
// a worker; false when it has no placement.
bool WorldPosition(GAO_st_GameObject* pObject, MTH_st_Vector3* pOut)
{
    // Row 3 of the matrix holds the translation. The plain position is only asked for when there
    // is no safe matrix.
    if (const MTH_st_Matrix* m = GAO_fn_pstGetSafeMatrix(pObject)) {
        *pOut = Row(*m, 3);
        return true;
    }
    if (const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject)) {
        *pOut = *p;
        return true;
    }
    return false;
}

// Compares only as many characters as the prefix has, so a marker may carry further text after its
// keyword.
bool StartsWith(const char* szText, const char* szPrefix)
{
    return Trov::StrNICmp(szText, szPrefix, static_cast<u32>(std::strlen(szPrefix))) == 0;
}

// The two marker codes and weights a 0xFE marker carries.
void ReadMarkerCodes(const unsigned char* t, SND_st_ObjectSoundComponent* c)
{
    // Layout: byte 0 the mark, bytes 1-2 the first code with its high byte first, the first weight
    // as text from byte 3, bytes 8-9 the second code, the second weight as text from byte 10.
    // Bytes 0x12 0x34 give the code 0x1234. The caller's length check ensures that bytes 0 to 13
    // exist.
    c->m_ulMarkerCode1 = (u32(t[1]) << 8) | t[2];
    c->m_fMarkerWeight1 = static_cast<f32>(Trov::TextToS32(reinterpret_cast<const char*>(t + 3))) * kMarkerWeightUnit;
    c->m_ulMarkerCode2 = (u32(t[8]) << 8) | t[9];
    c->m_fMarkerWeight2 = static_cast<f32>(Trov::TextToS32(reinterpret_cast<const char*>(t + 10))) * kMarkerWeightUnit;
}

// An entry holds one event, so a later marker replaces an earlier one; for an object without an
// entry the event is dropped.
void SetMarkerEvent(GAO_st_GameObject* pObject, u8 ucEvent)
{
    WithInfo(pObject, [&](SND_st_ObjectSoundInfo& i) { i.m_ucEvent = ucEvent; });
}

}  // namespace

// ---- object-type callbacks ----

void SND_fn_vGetObjectPosition(u32 ulObject, _SND_tdstVectorFloat* pOut)
{
    if (!pOut)
        return;
    *pOut = {};
    // The table pointer can be dereferenced inside the call because WithInfo runs it only when the
    // table exists.
    WithInfo(Object(ulObject), [&](const SND_st_ObjectSoundInfo& i) {
        *pOut = Out(RelativeToNearestTracked(*g_pstObjectSoundTable, i.m_stPosition));
    });
}

void SND_fn_vGetObjectPositionList(u32 ulObject, u32* pulCount, SND_st_TrackPosition* pEntries)
{
    if (!pulCount || !pEntries)
        return;
    *pulCount = kPositionListEntries;
    // Each entry gets the same object position and differs only in its key, 0 to 7. The count is
    // an output only: what the caller put there is not read as a limit.
    for (u32 i = 0; i < kPositionListEntries; ++i) {
        SND_fn_vGetObjectPosition(ulObject, &pEntries[i].m_stPosition);
        pEntries[i].m_ulKey = i;
    }
}

void SND_fn_vGetObjectVelocity(u32 ulObject, _SND_tdstVectorFloat* pOut)
{
    if (!pOut)
        return;
    *pOut = {};
    WithInfo(Object(ulObject), [&](const SND_st_ObjectSoundInfo& i) { *pOut = Out(i.m_stVelocity); });
}

// Uses up the handle it is given by releasing it; the three float outputs are left as they were.
void SND_fn_vReleaseEventArgument(u32, SNDObjectHandle* phEvent, f32*, f32*, f32*)
{
    if (phEvent)
        phEvent->Release();
}

u32 SND_fn_ulGetSwitchValue(u32 ulObject, u32 ulKey)
{
    // The range check must come before the key is narrowed to a byte below: key 256 would
    // otherwise be looked up as 0.
    if (ulKey >= kSwitchKeys)
        return 0;
    u32 ulValue = 0;
    if (ulObject == SND_C_ulNoObject)
        return FindGlobalSwitch(ulKey, &ulValue) ? ulValue : 0;
    GAO_st_GameObject* pObject = Object(ulObject);
    // The fallback to the global switch sits inside the call, so it serves only objects that have
    // a table entry; an object the table does not know answers 0 even if a global switch has the
    // key.
    WithInfo(pObject, [&](const SND_st_ObjectSoundInfo&) {
        const SND_st_ObjectSoundComponent* c = GAO_fn_pstGetSoundComponent(pObject);
        if (!SND_fn_bFindObjectSwitchValue(c, static_cast<u8>(ulKey), &ulValue) && !FindGlobalSwitch(ulKey, &ulValue))
            ulValue = 0;
    });
    return ulValue;
}

f32 SND_fn_fGetParameterValue(u32 ulObject, u32 ulIndex)
{
    if (ulObject == SND_C_ulNoObject) {
        const SND_st_GlobalParameter* p = FindGlobalParameter(SND_C_ucParameterValue, ulIndex);
        return p ? static_cast<f32>(p->m_ulValue) : 0.0f;
    }
    f32 fValue = 0.0f;
    // An entry's parameters count only once its copied flag is set; until then, and for an index
    // out of range, the answer stays 0. A stored 1500 is returned as 1000.
    WithInfo(Object(ulObject), [&](const SND_st_ObjectSoundInfo& i) {
        if ((i.m_ucFlags & SND_C_ucInfoParametersCopied) && ulIndex < SND_C_ulObjectParameters)
            fValue = std::fmin(static_cast<f32>(i.m_stParameters.m_aulValues[ulIndex]), kParameterCap);
    });
    return fValue;
}

bool SND_fn_bGetParameterFlag(u32 ulObject, u32 ulIndex)
{
    if (ulObject == SND_C_ulNoObject) {
        const SND_st_GlobalParameter* p = FindGlobalParameter(SND_C_ucParameterFlag, ulIndex);
        return p && p->m_ulValue != 0;
    }
    bool bFlag = false;
    WithInfo(Object(ulObject), [&](const SND_st_ObjectSoundInfo& i) {
        // The index is tested before the array is read, so the order of these conditions matters.
        bFlag = (i.m_ucFlags & SND_C_ucInfoParametersCopied) && ulIndex < SND_C_ulObjectParameters &&
                i.m_stParameters.m_aucFlags[ulIndex] != 0;
    });
    return bFlag;
}

bool SND_fn_bGetEnvironmentInfo(u32 ulObject, SND_st_OcclusionInput* pArea)
{
    GAO_st_GameObject* pObject = Object(ulObject);
    // The empty function makes this a pure test for a table entry. The lock is free again
    // afterwards, and the position below comes from the object itself rather than from the entry.
    if (!pArea || !WithInfo(pObject, [](const SND_st_ObjectSoundInfo&) {}))
        return false;
    // Cleared before the placement is looked up, so an object without one answers false with an
    // all-zero area.
    std::memset(pArea, 0, sizeof *pArea);
    MTH_st_Vector3 P;
    if (!WorldPosition(pObject, &P))
        return false;
    MTH_st_Matrix stListener;
    SND_fn_vGetListenerFrame(&stListener);
    const MTH_st_Vector3 L = Row(stListener, 3);
    SND_st_OcclusionLayer& layer = pArea->m_astLayers[0];
    // The answer is a single layer of full weight with one material: the context's environment id,
    // or 0 without a context, with the distance factor between listener and object as its amount.
    pArea->m_ulLayerCount = 1;
    layer.m_fWeight = 1.0f;
    layer.m_ulMaterialCount = 1;
    layer.m_astMaterials[0].m_lMaterialId = static_cast<s32>(g_pstSoundContext ? g_pstSoundContext->m_ulEnvironmentId : 0);
    layer.m_astMaterials[0].m_fAmount = SND_fn_fEnvironmentDistanceFactor(&L, &P);
    return true;
}

f32 SND_fn_fEnvironmentDistanceFactor(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    if (!pA || !pB || !g_pstVolumeLines)
        return 0.0f;
    const f32 d = std::sqrt(MTH_fn_fSqrDistance(pA, pB));
    const f32 n = g_pstVolumeLines->m_fNearDistance;
    const f32 f = g_pstVolumeLines->m_fFarDistance;
    // These two exits leave only distances strictly between near and far, so the divisor below is
    // above zero. With near 10 and far 50, a distance of 20 gives (20 - 10) / (50 - 10) = 0.25.
    if (d <= n)
        return 0.0f;
    if (d >= f)
        return 1.0f;
    return (d - n) / (f - n);
}

bool SND_fn_bGetObjectRollOff(u32 ulObject, _SND_tdstRollOffParam* pOut)
{
    if (ulObject == SND_C_ulNoObject || !pOut)
        return false;
    GAO_st_GameObject* pObject = Object(ulObject);
    bool bOwn = false;
    WithInfo(pObject, [&](const SND_st_ObjectSoundInfo&) {
        const SND_st_ObjectSoundComponent* c = GAO_fn_pstGetSoundComponent(pObject);
        // False tells the caller that the object has no roll-off of its own; the output is then
        // untouched.
        if (!c || c->m_ucUseDefaultRollOff != 0)
            return;
        *pOut = {c->m_afRollOff[0], c->m_afRollOff[1], c->m_afRollOff[2], c->m_afRollOff[3]};
        bOwn = true;
    });
    return bOwn;
}

void SND_fn_vGetKeyedObjectPosition(u32 ulObject, s32, _SND_tdstVectorFloat* pOut)
{
    // The key plays no part: whatever key is asked for, the object's own position is the answer.
    SND_fn_vGetObjectPosition(ulObject, pOut);
}

void SND_fn_vGetKeyedObjectVelocity(u32, s32, _SND_tdstVectorFloat* pOut)
{
    if (pOut)
        *pOut = {};
}

bool SND_fn_bGetKeyedPosition(s32 lKey, f32* pfOut)
{
    const SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    // Negative keys are refused before the cast below, which would turn -1 into 0xFFFFFFFF and
    // could match a record. The user bus slot passes its unsigned key through this signed
    // parameter, so keys from 0x80000000 up are refused too.
    if (lKey < 0 || !pfOut || !t)
        return false;
    const auto* p = ENG_fn_pArrayData<SND_st_KeyedPosition>(&t->m_stKeyedPositions);
    for (u32 i = 0; i < t->m_stKeyedPositions.m_ulCount; ++i)
        if (p[i].m_ulKey == static_cast<u32>(lKey)) {
            pfOut[0] = p[i].m_stPosition.x;
            pfOut[1] = p[i].m_stPosition.y;
            pfOut[2] = p[i].m_stPosition.z;
            return true;
        }
    return false;
}

void SND_fn_vSoundMarkerCallback(u32 ulCount, const void* pItems)
{
    const auto* pMarkers = static_cast<const SND_st_WaveMarkerElement*>(pItems);
    for (u32 m = 0; pMarkers && m < ulCount; ++m) {
        const char* szText = pMarkers[m].m_szName;
        GAO_st_GameObject* pObject = Object(pMarkers[m].m_ulValue);
        if (!szText || !pObject || std::strlen(szText) < kMarkerMinLength)
            continue;
        SND_st_ObjectSoundComponent* c = GAO_fn_pstGetSoundComponent(pObject);
        // A component whose exclusive request is -1 takes no markers, neither codes nor events.
        if (!c || c->m_lExclusiveRequest == -1)
            continue;
        const auto* t = reinterpret_cast<const unsigned char*>(szText);
        // Codes go straight into the component, while the events below go through the table's
        // lock. A text that starts with the code byte matches none of the keywords that follow.
        if (t[0] == kMarkerCodes)
            ReadMarkerCodes(t, c);
        if (StartsWith(szText, "TQ4_RESUME"))
            SetMarkerEvent(pObject, SND_C_ucMarkerEventResume);
        else if (StartsWith(szText, "TQ4_PAUSE"))
            SetMarkerEvent(pObject, SND_C_ucMarkerEventPause);
        if (StartsWith(szText, "SND_STARTBLINK"))
            SetMarkerEvent(pObject, SND_C_ucMarkerEventStartBlink);
        else if (StartsWith(szText, "SND_STOPBLINK"))
            SetMarkerEvent(pObject, SND_C_ucMarkerEventStopBlink);
    }
}

// ---- the listener ----

void SND_fn_vGetMicroPosition(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    if (!pOut)
        return;
    // Without a listener this writes the zero vector, unlike SND_fn_vGetListenerPosition, which
    // leaves the output alone.
    const SND_st_TrackedObject* r = Listener();
    *pOut = r ? Out(r->m_stPosition) : _SND_tdstVectorFloat{};
}

void SND_fn_vGetMicroVelocity(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    if (pOut)
        *pOut = {};
}

void SND_fn_vGetMicroUp(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    if (!pOut)
        return;
    // Falls back to the unit Y row, so the sound engine gets a usable direction before any record
    // is tracked.
    const SND_st_TrackedObject* r = Listener();
    *pOut = Out(r ? Row(r->m_stOrientation, 1) : kRow1);
}

void SND_fn_vGetMicroFront(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    if (!pOut)
        return;
    const SND_st_TrackedObject* r = Listener();
    *pOut = Out(r ? Row(r->m_stOrientation, 0) : kRow0);
}

void SND_fn_vGetListenerPosition(_SND_tdstVectorFloat* pOut)
{
    // The volumetric pair writes nothing without a listener, so the caller's earlier value stays.
    if (const SND_st_TrackedObject* r = Listener(); r && pOut)
        *pOut = Out(r->m_stPosition);
}

void SND_fn_vGetListenerUp(_SND_tdstVectorFloat* pOut)
{
    if (const SND_st_TrackedObject* r = Listener(); r && pOut)
        *pOut = Out(Row(r->m_stOrientation, 1));
}

void SND_fn_vGetListenerFrame(MTH_st_Matrix* pOut)
{
    if (!pOut)
        return;
    const SND_st_TrackedObject* r = Listener();
    const MTH_st_Vector3 row0 = r ? Row(r->m_stOrientation, 0) : kRow0;
    const MTH_st_Vector3 row1 = r ? Row(r->m_stOrientation, 1) : kRow1;
    const MTH_st_Vector3 position = r ? r->m_stPosition : MTH_st_Vector3{};
    MTH_st_Vector3 row2;
    // Row 2 is derived from the other two rather than read from the record. The default rows
    // (1,0,0) and (0,1,0) give (0,0,1), so without a listener the frame is the identity at the
    // origin.
    MTH_fn_vCross(&row0, &row1, &row2);
    // Set first, so that elements the three-component rows do not cover have a defined value.
    MTH_fn_vSetIdentity(pOut);
    MTH_fn_vSetRow(pOut, 0, &row0);
    MTH_fn_vSetRow(pOut, 1, &row1);
    MTH_fn_vSetRow(pOut, 2, &row2);
    MTH_fn_vSetRow(pOut, 3, &position);
}

// ---- volumetric-type callbacks ----

void SND_fn_vGetVolumetricOrientation(void* pOwner, _SND_tdstVectorFloat* pFront, _SND_tdstVectorFloat* pTop)
{
    if (!pFront || !pTop)
        return;
    *pFront = Out(kRow1);
    *pTop = Out(kRow0);
    // The defaults are written beforehand and replaced only when the owner has an entry. Row 1 is
    // front and row 0 top, the same pairing as for the microphone.
    WithInfo(static_cast<const GAO_st_GameObject*>(pOwner), [&](const SND_st_ObjectSoundInfo& i) {
        *pFront = Out(Row(i.m_stOrientation, 1));
        *pTop = Out(Row(i.m_stOrientation, 0));
    });
}

void SND_fn_vGetVolumetricPosition(void* pOwner, _SND_tdstVectorFloat* pOut)
{
    // Gives the world position as stored, without the step to the nearest tracked record that
    // SND_fn_vGetObjectPosition makes. An owner without an entry leaves the output as it was.
    if (pOut)
        WithInfo(static_cast<const GAO_st_GameObject*>(pOwner),
                 [&](const SND_st_ObjectSoundInfo& i) { *pOut = Out(i.m_stPosition); });
}

void SND_fn_vGetVolumetricVelocity(void* pOwner, _SND_tdstVectorFloat* pOut)
{
    // As with the position, nothing is written for an owner without an entry, so the caller must
    // set its own default.
    if (pOut)
        WithInfo(static_cast<const GAO_st_GameObject*>(pOwner),
                 [&](const SND_st_ObjectSoundInfo& i) { *pOut = Out(i.m_stVelocity); });
}

void SND_fn_vGetVolumetricScale(void*, f32* pfA, f32* pfB, f32* pfC)
{
    // The scale is fixed at 1 for every owner, and each output may be null on its own.
    for (f32* pf : {pfA, pfB, pfC})
        if (pf)
            *pf = 1.0f;
}

