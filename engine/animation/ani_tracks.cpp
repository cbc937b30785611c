// Reading an animation's tracks: channel codes decoded into a bone's or the
// root's slot, vectors and rotations sampled between keys, morph entries.
#include "engine/animation/ani_pose.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_play_state.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Channel codes.
enum : u32 {
    C_Weight = 0x00000010,
    // This vector goes to the translation in every decoder; where 0x12 and 0x13 go depends on the
    // decoder's Profile.
    C_Vector11 = 0x00000011,
    C_Vector12 = 0x00000012,
    C_Vector13 = 0x00000013,
    C_Rotation = 0x00000016,
    // The long codes from here to the scale group each drive one component, leaving the others to
    // a fallback.
    C_TransX = 0x36c4c167,
    C_TransY = 0x41c3f1f1,
    C_TransZ = 0xd8caa04b,
    C_EulerX = 0x718ecaae,
    C_EulerY = 0x0689fa38,
    C_EulerZ = 0x9f80ab82,
    C_ScaleX = 0x5a273261,
    C_ScaleY = 0x2d2002f7,
    C_ScaleZ = 0xb429534d,
    C_OnOff = 0x1ed340d0,
};

constexpr MTH_st_Quaternion c_stIdentityQuat = {0, 0, 0, 1};

// What a transform track's channels leave, before a decoder writes its slot.
struct Decoded {
    // These hold no usable value until the matching flag below is set.
    MTH_st_Vector3 m_stTrans, m_stEuler, m_stScale;
    MTH_st_Quaternion m_stRotation;
    // Euler input raises the rotation flag as well, since it ends up as a quaternion. The mode
    // flag tells which kind of rotation channel was read last.
    bool m_bTrans = false, m_bEuler = false, m_bRotation = false, m_bScale = false, m_bEulerMode = false;
    bool m_bDriven = false;      // by a channel other than the weights
    bool m_bWeightKey = false;   // an on/off key was read
    f32 m_fWeightFactor = 1.0f;  // product of (1 - v) of the weight channels
    f32 m_fOnOff = 1.0f;
};

// How one decoder reads the codes: which of the 0x12 and 0x13 vectors it
// takes, and what fills the other components of a single one.
enum class Field { None, Trans, Euler, Scale };
// Lets one decoding loop serve six kinds of slot. A code that a profile does not take is skipped
// and does not count as driving the slot.
struct Profile {
    Field m_e12;                 // 0x12 vector
    Field m_e13;                 // 0x13 vector (attachments: the second vector, kept as scale)
    bool m_bEuler;               // Euler components
    bool m_bRotation;            // 0x16
    bool m_bScaleComponents;
    bool m_bWeights;             // 0x10 and the on/off key
    // Stands in for the scale components that have no channel; 1 leaves those axes unscaled.
    f32 m_fScaleFill;
};
constexpr Profile c_stRoot = {Field::Euler, Field::None, true, true, false, false, 1.0f};
constexpr Profile c_stBone = {Field::Euler, Field::Scale, true, true, true, false, 1.0f};
// Differs from the element profile below only in code 0x12, Euler angles here and a translation
// there.
constexpr Profile c_stAttachment = {Field::Euler, Field::Scale, true, true, true, true, 1.0f};
constexpr Profile c_stElement = {Field::Trans, Field::Scale, true, true, true, true, 1.0f};
constexpr Profile c_stMarker = {Field::Trans, Field::None, true, true, false, false, 1.0f};
// Takes translations only: those codes are not subject to the profile.
constexpr Profile c_stVector = {Field::None, Field::None, false, false, false, false, 1.0f};

// Cursors are 16-bit values, one per channel. A channel beyond the supplied count gets cursor 0
// instead of a read past the entry.
u16 Cursor(const ANI_st_TrackInput* pstIn, u32 ulChannel)
{
    if (ulChannel >= pstIn->m_ulCursors)
        return 0;
    u16 uw;
    // Copied bytewise because an entry can start at any byte offset in the binding.
    std::memcpy(&uw, pstIn->m_pucCursors + 2 * ulChannel, 2);
    return uw;
}

f32* Component(MTH_st_Vector3* v, u32 i)
{
    return i == 0 ? &v->x : i == 1 ? &v->y : &v->z;
}

// Samples the channels in order into d, a later one overriding an earlier one for the same field.
// pstRest may be null; it supplies the translation components that have no channel.
void Decode(const ANI_st_TrackInput* pstIn, const Profile& p, const MTH_st_Vector3* pstRest, Decoded* d)
{
    ANI_st_Track* pstTrack = pstIn->m_pstTrack;
    const ANI_st_Channel* pst = ANI_fn_pstTrackChannels(pstTrack);
    const f32 t = pstIn->m_fTime;
    for (u32 c = 0; c < pstTrack->m_ucChannelCount; ++c) {
        const ANI_st_Curve* pstCurve = pst[c].m_pstCurve;
        // A channel without a curve is skipped but still occupies its cursor, since cursors are
        // indexed by channel position.
        if (!pstCurve)
            continue;
        const u16 uwCursor = Cursor(pstIn, c);
        const u32 ulCode = pst[c].m_ulCode;
        auto vector = [&](Field e) {
            MTH_st_Vector3 v = {0, 0, 0};
            ANI_fn_vSampleVector(pstCurve, uwCursor, t, &v);
            switch (e) {
            case Field::Trans: d->m_stTrans = v; d->m_bTrans = true; break;
            case Field::Euler: d->m_stEuler = v; d->m_bEuler = d->m_bRotation = d->m_bEulerMode = true; break;
            case Field::Scale: d->m_stScale = v; d->m_bScale = true; break;
            // Returns before the driven flag is set: a vector this decoder ignores must not make
            // the slot look animated.
            case Field::None: return;
            }
            d->m_bDriven = true;
        };
        // The first component to arrive fills the whole vector with its fallback, later ones
        // replace just their own axis. With a rest translation of {1, 2, 3} and only a Y channel
        // giving 5, the result is {1, 5, 3}.
        auto component = [&](Field e, u32 i) {
            const f32 v = ANI_fn_fSampleScalar(pstCurve, uwCursor, t);
            if (e == Field::Trans) {
                // If a whole vector or another component was read already, it is kept and only one
                // axis changes.
                if (!d->m_bTrans)
                    d->m_stTrans = pstRest ? *pstRest : MTH_st_Vector3{0, 0, 0};
                d->m_bTrans = true;
                *Component(&d->m_stTrans, i) = v;
            } else if (e == Field::Euler) {
                if (!d->m_bEuler)
                    d->m_stEuler = {0, 0, 0};
                d->m_bEuler = d->m_bRotation = d->m_bEulerMode = true;
                *Component(&d->m_stEuler, i) = v;
            } else {
                if (!d->m_bScale)
                    d->m_stScale = {p.m_fScaleFill, p.m_fScaleFill, p.m_fScaleFill};
                d->m_bScale = true;
                *Component(&d->m_stScale, i) = v;
            }
            d->m_bDriven = true;
        };
        switch (ulCode) {
        case C_Vector11: vector(Field::Trans); break;
        case C_Vector12: vector(p.m_e12); break;
        case C_Vector13: vector(p.m_e13); break;
        case C_Rotation:
            if (p.m_bRotation) {
                // Starts from the identity so that the value is defined before it is sampled.
                d->m_stRotation = c_stIdentityQuat;
                ANI_fn_vSampleRotation(pstCurve, uwCursor, t, &d->m_stRotation);
                d->m_bRotation = true;
                // The quaternion now wins over Euler angles read earlier; an Euler channel further
                // on would switch back.
                d->m_bEulerMode = false;
                d->m_bDriven = true;
            }
            break;
        case C_TransX: component(Field::Trans, 0); break;
        case C_TransY: component(Field::Trans, 1); break;
        case C_TransZ: component(Field::Trans, 2); break;
        // The profile is tested before sampling, so an unwanted component leaves no flag behind.
        case C_EulerX: if (p.m_bEuler) component(Field::Euler, 0); break;
        case C_EulerY: if (p.m_bEuler) component(Field::Euler, 1); break;
        case C_EulerZ: if (p.m_bEuler) component(Field::Euler, 2); break;
        case C_ScaleX: if (p.m_bScaleComponents) component(Field::Scale, 0); break;
        case C_ScaleY: if (p.m_bScaleComponents) component(Field::Scale, 1); break;
        case C_ScaleZ: if (p.m_bScaleComponents) component(Field::Scale, 2); break;
        case C_Weight:
            // Weight channels combine as a product of what each leaves: values 0.25 and 0.5 give
            // 0.75 x 0.5 = 0.375. They do not mark the slot as driven.
            if (p.m_bWeights)
                d->m_fWeightFactor *= 1.0f - ANI_fn_fSampleScalar(pstCurve, uwCursor, t);
            break;
        case C_OnOff:
            if (p.m_bWeights) {
                // Read at the cursor's key without the time, so the switch is not interpolated
                // between keys.
                d->m_fOnOff = ANI_fn_fScalarAtKey(pstCurve, uwCursor);
                d->m_bWeightKey = true;
            }
            break;
        default: break;
        }
    }
    // Converted after the loop because the three angles can come from separate channels in any
    // order.
    if (d->m_bRotation && d->m_bEulerMode)
        MTH_fn_vQuaternionFromEuler(&d->m_stRotation, d->m_stEuler.x, d->m_stEuler.y, d->m_stEuler.z);
}

// Writes what the channels decoded into a slot's fields, setting each
// field's flag bit (a zero bit: the slot has no such field).
void WriteSlot(const Decoded& d, u32* pulFlags, MTH_st_Vector3* pstTrans, u32 ulTransBit, MTH_st_Quaternion* pstRot,
               u32 ulRotBit, MTH_st_Vector3* pstScale, u32 ulScaleBit)
{
    // Flags are only added here, never cleared, so a slot must have been reset before its first
    // track. A destination may be null when its bit is zero, as the root decoder does for scale.
    if (d.m_bTrans && ulTransBit) {
        *pstTrans = d.m_stTrans;
        *pulFlags |= ulTransBit;
    }
    if (d.m_bRotation && ulRotBit) {
        *pstRot = d.m_stRotation;
        *pulFlags |= ulRotBit;
    }
    if (d.m_bScale && ulScaleBit) {
        *pstScale = d.m_stScale;
        *pulFlags |= ulScaleBit;
    }
}

// Row-vector convention: the point multiplies the matrix from the left and the translation sits in
// row 3. ANI_fn_vDecodeRootTrack builds its matrices to match.
void Transform(const MTH_st_Matrix& m, MTH_st_Vector3* v)
{
    const MTH_st_Vector3 p = *v;
    *v = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

MTH_st_Matrix Identity()
{
    MTH_st_Matrix m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

// Position and rotation into the space of the animation's root.
void ToRootSpace(const ANI_st_EvalContext* pstContext, bool bPosition, MTH_st_Vector3* pstPosition, bool bRotation,
                 MTH_st_Quaternion* pstRotation)
{
    // Works with the inverse root left in the context, and touches only the parts the caller says
    // are set.
    if (bPosition)
        Transform(pstContext->m_stInverseRoot, pstPosition);
    if (bRotation) {
        MTH_st_Quaternion stInverse, stOut;
        MTH_fn_vMatrixToQuaternion(&pstContext->m_stInverseRoot, &stInverse);
        MTH_fn_vQuatMultiply(&stInverse, pstRotation, &stOut);
        *pstRotation = stOut;
    }
}

// r ⊗ q, the Hamilton product with r on the left.
MTH_st_Quaternion Compose(const MTH_st_Quaternion& r, const MTH_st_Quaternion& q)
{
    MTH_st_Quaternion out;
    // The multiply takes its right-hand factor first, which is why q is passed before r.
    MTH_fn_vQuatMultiply(&q, &r, &out);
    return out;
}

// The inverse of the root's transform: its translation negated and its rotation conjugated.
struct RootRelative {
    MTH_st_Vector3 m_stMinusT;
    MTH_st_Quaternion m_stR;

    void Point(MTH_st_Vector3* v, bool bSet) const
    {
        // An unset point counts as the origin. With the root at {2, 0, 0} and no rotation it
        // becomes {-2, 0, 0}.
        const MTH_st_Vector3 p = bSet ? *v : MTH_st_Vector3{0, 0, 0};
        *v = {p.x + m_stMinusT.x, p.y + m_stMinusT.y, p.z + m_stMinusT.z};
        // The translation is removed first and the rotation second; the other order would turn the
        // point about the wrong centre.
        MTH_fn_vQuatRotateVector(v, &m_stR);
    }
    // An unset rotation counts as the identity, so the result is the inverse root rotation itself.
    void Rotation(MTH_st_Quaternion* q, bool bSet) const { *q = bSet ? Compose(m_stR, *q) : m_stR; }
};

// Turns a key number back into the cursor its curve format expects: with 16-byte keys, key 3 is
// cursor 48. A curve of another format is read at cursor 0 whatever the key.
MTH_st_Vector3 KeyVector(const ANI_st_Curve* pstCurve, u32 ulKey)
{
    MTH_st_Vector3 v = {0, 0, 0};
    if (pstCurve->m_uwFormat == ANI_C_eCurveVectorKeys)
        ANI_fn_vVectorAtKey(pstCurve, u16(ulKey * 16), &v);
    else if (pstCurve->m_uwFormat == ANI_C_eCurveVectorFrames)
        ANI_fn_vVectorAtKey(pstCurve, u16(ulKey * 3), &v);
    else
        ANI_fn_vVectorAtKey(pstCurve, 0, &v);
    return v;
}

// The key a cursor names: format 8 cursors are byte offsets of 16-byte keys.
u32 KeyOfCursor(const ANI_st_Curve* pstCurve, u16 uwCursor)
{
    // The reverse of the step above for 16-byte keys: cursor 48 names key 3.
    return pstCurve->m_uwFormat == ANI_C_eCurveVectorKeys ? uwCursor / 16u : uwCursor;
}

// Compared axis by axis with a tolerance of 0.0001, which is how two neighbouring keys count as a
// limb at rest.
bool Near(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return std::fabs(a.x - b.x) <= 1e-4f && std::fabs(a.y - b.y) <= 1e-4f && std::fabs(a.z - b.z) <= 1e-4f;
}

void Add(MTH_st_Vector3* v, const MTH_st_Vector3& a, const MTH_st_Vector3& b)  // v += a - b
{
    v->x += a.x - b.x;
    v->y += a.y - b.y;
    v->z += a.z - b.z;
}

// One walk over the keys from ulStart, cyclic (the first and the last key
// are the same point of the cycle), adding each step's difference to pstOut.
// Visits each key at most once, so a curve without equal neighbours ends.
void LimbWalk(const ANI_st_Curve* pstCurve, u32 ulKeys, u32 ulStart, bool bForward, bool* pbCounting, u32* pulCount,
              u32* pulTotal, bool* pbWrapped, MTH_st_Vector3* pstOut)
{
    // The walk has two phases. While *pbCounting is set it counts equal neighbours; the first
    // differing pair ends that phase, and the walk then follows the movement until two neighbours
    // are equal again. The caller passes at least three keys.
    u32 ulAt = ulStart;
    for (u32 ulStep = 0; ulStep < ulKeys; ++ulStep) {
        bool bWrap = false;
        if (!bForward && ulAt == 0) {
            // Key 0 and the last key are the same point, so going back from 0 continues from the
            // last key: with 5 keys the next one visited is key 3.
            ulAt = ulKeys - 1;
            bWrap = true;
        } else if (bForward && ulAt >= ulKeys - 1) {
            // The forward counterpart: from the last key the walk continues at key 0 and visits
            // key 1 next.
            ulAt = 0;
            bWrap = true;
        }
        const u32 ulNext = bForward ? ulAt + 1 : ulAt - 1;
        const MTH_st_Vector3 a = KeyVector(pstCurve, ulNext), b = KeyVector(pstCurve, ulAt);
        const bool bEqual = Near(a, b);
        // The movement has reached the next rest, which ends the walk.
        if (!*pbCounting && bEqual)
            return;
        // The steps telescope: after several keys pstOut has gained the difference between the
        // last key reached and the first.
        Add(pstOut, a, b);
        if (*pbCounting && bEqual) {
            // The first count belongs to this direction, the total is shared by both walks of the
            // caller.
            ++*pulCount;
            ++*pulTotal;
            *pbWrapped |= bWrap;
        } else if (!bEqual) {
            *pbCounting = false;
        }
        ulAt = ulNext;
    }
}

// Can be null; callers test it before use.
ANI_st_Actor* ActorOf(const ANI_st_EvalContext* pstContext)
{
    return static_cast<ANI_st_Actor*>(pstContext->m_apPointers[ANI_C_ulContextActor]);
}

const ANI_st_ActorAccess* AccessOf(const ANI_st_EvalContext* pstContext)
{
    return static_cast<const ANI_st_ActorAccess*>(pstContext->m_apPointers[ANI_C_ulContextAccess]);
}

// Bones whose records can be read: none without a skeleton.
u32 SkeletonBones(const ANI_st_ActorAccess* pstAccess)
{
    return pstAccess && pstAccess->m_pstSkeleton && pstAccess->m_pstBones ? pstAccess->m_pstSkeleton->m_ucBoneCount : 0;
}

}  // namespace

// ---------------------------------------------------------------- pose

ANI_st_Pose* ANI_fn_pResetPoseContext(ANI_st_Pose* pstPose)
{
    // Only flags, counts and weights are reset. Vectors and rotations keep old contents, so a
    // reader must test the flag bit before using a value. Flag bits above the low four are kept.
    pstPose->m_ulFlags &= ~0xFu;
    pstPose->m_stRoot.m_ulFlags = 0;
    for (ANI_st_BoneSlot& s : pstPose->m_astBones) {
        s.m_ulFlags = 0;
        s.m_fOne = 1.0f;
    }
    for (ANI_st_MorphList& s : pstPose->m_astMorphs)
        s.m_ucCount = 0;
    for (ANI_st_AttachmentSlot& s : pstPose->m_astAttachments)
        s.m_ulFlags = 0;
    for (ANI_st_ElementSlot& s : pstPose->m_astElements) {
        s.m_ulFlags = 0;
        // Weight tracks multiply into this value, so it has to start at 1.
        s.m_fWeight = 1.0f;
    }
    for (ANI_st_MarkerSlot& s : pstPose->m_astMarkers)
        s.m_ulFlags = 0;
    for (ANI_st_VectorSlot& s : pstPose->m_astVectors)
        s.m_ulFlags = 0;
    return pstPose;
}

bool ANI_fn_bBoneSkipped(u32 ulBone, const ANI_st_Actor* pstActor)
{
    // The range test comes first because the bone number also indexes the bit words. Bone 37 is
    // bit 5 of word 1; a set bit means skipped. Without an actor only the range counts.
    return ulBone >= ANI_C_ulPoseBones || (pstActor && (pstActor->m_aulBoneLod[ulBone / 32] >> (ulBone % 32)) & 1u);
}

// ---------------------------------------------------------------- decoders

void ANI_fn_vDecodeRootTrack(const ANI_st_TrackInput* pstIn, ANI_st_RootSlot* pstSlot, ANI_st_EvalContext* pstContext)
{
    Decoded d;
    // There is no rest value for a root, so translation components without a channel are 0.
    Decode(pstIn, c_stRoot, nullptr, &d);
    WriteSlot(d, &pstSlot->m_ulFlags, &pstSlot->m_stTranslation, 1, &pstSlot->m_stRotation, 2, nullptr, 0);
    MTH_st_Matrix& m = pstContext->m_stRoot;
    MTH_st_Matrix& inv = pstContext->m_stInverseRoot;
    // Both matrices are defined even if the track sets neither part; tracks decoded later in the
    // same pass use the inverse.
    m = inv = Identity();
    if (pstSlot->m_ulFlags & 2) {
        ANI_fn_vQuatToRotationRows(&pstSlot->m_stRotation, &m);
        // The inverse of a pure rotation is its transpose.
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j)
                inv.m[i][j] = m.m[j][i];
    }
    if (pstSlot->m_ulFlags & 1) {
        const MTH_st_Vector3& t = pstSlot->m_stTranslation;
        m.m[3][0] = t.x;
        m.m[3][1] = t.y;
        m.m[3][2] = t.z;
        // Undoing the root means subtracting t and then turning back, so the inverse translation
        // is -t carried through the transposed rotation. Without rotation, t = {1, 2, 3} gives
        // {-1, -2, -3}. It reads the rotation rows of m, which must be filled by now.
        for (u32 j = 0; j < 3; ++j)
            inv.m[3][j] = -(t.x * m.m[j][0] + t.y * m.m[j][1] + t.z * m.m[j][2]);
    }
}

void ANI_fn_vSampleRootTransform(const u8* pucEntry, u32 ulEntryBytes, ANI_st_Track* pstTrack, f32 fTime,
                                 ANI_st_RootTransform* pstOut)
{
    *pstOut = {{0, 0, 0}, {0, 0, 0, 1}};
    // Too short for the count and target bytes: the identity transform set above is returned. This
    // function needs no context or pose slot.
    if (ulEntryBytes < 2)
        return;
    const u32 n = pucEntry[0];
    // An entry that cannot hold its n cursors is read as having none, and each channel then uses
    // cursor 0. Three cursors need 2 + 2 x 3 = 8 bytes.
    const ANI_st_TrackInput in = {pstTrack, fTime, pucEntry + 2, 2 + 2 * n <= ulEntryBytes ? n : 0};
    Decoded d;
    Decode(&in, c_stRoot, nullptr, &d);
    if (d.m_bTrans)
        pstOut->m_stTranslation = d.m_stTrans;
    if (d.m_bRotation)
        pstOut->m_stRotation = d.m_stRotation;
}

void ANI_fn_vDecodeBoneTrack(const ANI_st_TrackInput* pstIn, ANI_st_BoneSlot* pstSlot, const MTH_st_Vector3* pstRest)
{
    const MTH_st_Vector3 stZero = {0, 0, 0};
    Decoded d;
    // The rest translation matters only to tracks that animate single axes; a whole vector
    // replaces it.
    Decode(pstIn, c_stBone, pstRest ? pstRest : &stZero, &d);
    WriteSlot(d, &pstSlot->m_ulFlags, &pstSlot->m_stTranslation, 1, &pstSlot->m_stRotation, 2, &pstSlot->m_stScale, 4);
}

void ANI_fn_vInsertMorphEntry(ANI_st_MorphList* pstList, u8 ucTarget, u8 ucRun, f32 fValue)
{
    // The list is kept in descending order of target, its three arrays moving in step.
    u32 n = pstList->m_ucCount;
    if (n >= ANI_C_ulMorphEntries)
        return;  // full: the entry is dropped
    u32 at = 0;
    // Stops at an equal target, so a duplicate goes in front of the one already there: adding 5 to
    // 9, 5, 2 gives 9, new 5, old 5, 2.
    while (at < n && pstList->m_aucTargets[at] > ucTarget)
        ++at;
    // Shifts from the end downwards so that no entry is overwritten before it has been moved.
    for (u32 i = n; i > at; --i) {
        pstList->m_aucTargets[i] = pstList->m_aucTargets[i - 1];
        pstList->m_aucRuns[i] = pstList->m_aucRuns[i - 1];
        pstList->m_afValues[i] = pstList->m_afValues[i - 1];
    }
    pstList->m_aucTargets[at] = ucTarget;
    pstList->m_aucRuns[at] = ucRun;
    pstList->m_afValues[at] = fValue;
    pstList->m_ucCount = u8(n + 1);
}

void ANI_fn_vDecodeMorphTrack(const ANI_st_TrackInput* pstIn, ANI_st_MorphList* pstList)
{
    const ANI_st_Channel* pst = ANI_fn_pstTrackChannels(pstIn->m_pstTrack);
    // Counts the channel itself plus the channels without a curve directly before it: two of those
    // followed by one with a curve give a run of 3.
    u32 ulRun = 1;
    for (u32 c = 0; c < pstIn->m_pstTrack->m_ucChannelCount; ++c) {
        if (!pst[c].m_pstCurve) {
            ++ulRun;
            continue;
        }
        // Target 255 adds no entry, but its curve still ends the run.
        if (pst[c].m_ucTarget != 255) {
            const f32 v = ANI_fn_fSampleScalar(pst[c].m_pstCurve, Cursor(pstIn, c), pstIn->m_fTime);
            // The run is stored in a byte, so it is held at 255 rather than wrapping.
            ANI_fn_vInsertMorphEntry(pstList, pst[c].m_ucTarget, u8(ulRun < 255 ? ulRun : 255), v);
        }
        ulRun = 1;
    }
}

bool ANI_fn_bDecodeElementWeights(const ANI_st_TrackInput* pstIn, ANI_st_ElementSlot* pstSlots)
{
    const ANI_st_Channel* pst = ANI_fn_pstTrackChannels(pstIn->m_pstTrack);
    bool bBelow = false;
    // Carried from channel to channel: one without a curve reuses the last sampled weight, or 1 if
    // none came before. A curve giving 0.5 for target 2, then a channel without a curve for target
    // 3, halves both.
    f32 f = 1.0f;
    for (u32 c = 0; c < pstIn->m_pstTrack->m_ucChannelCount; ++c) {
        if (pst[c].m_pstCurve)
            f = ANI_fn_fSampleScalar(pst[c].m_pstCurve, Cursor(pstIn, c), pstIn->m_fTime);
        // Each channel names its own element, so the number is checked here, before it indexes the
        // slots.
        if (pst[c].m_ucTarget != 255 && pst[c].m_ucTarget < ANI_C_ulPoseElements) {
            f32& w = pstSlots[pst[c].m_ucTarget].m_fWeight;
            w *= f;
            // Tests the accumulated product, so an element brought below 1 by an earlier track is
            // reported as well.
            bBelow |= w < 1.0f;
        }
    }
    return bBelow;
}

void ANI_fn_vDecodeAttachmentTrack(const ANI_st_TrackInput* pstIn, ANI_st_AttachmentSlot* pstSlot,
                                   const ANI_st_EvalContext* pstContext)
{
    Decoded d;
    Decode(pstIn, c_stAttachment, nullptr, &d);
    // Bit 1 needs an on/off key that was actually read and is at least 0.5; without such a key it
    // stays as it was.
    if (d.m_bWeightKey && d.m_fOnOff >= 0.5f)
        pstSlot->m_ulFlags |= 1;
    WriteSlot(d, &pstSlot->m_ulFlags, &pstSlot->m_stPosition, 2, &pstSlot->m_stRotation, 4, &pstSlot->m_stSecond, 8);
    // Position and rotation only; the second vector is left as decoded.
    ToRootSpace(pstContext, pstSlot->m_ulFlags & 2, &pstSlot->m_stPosition, pstSlot->m_ulFlags & 4,
                &pstSlot->m_stRotation);
}

void ANI_fn_vDecodeElementTrack(const ANI_st_TrackInput* pstIn, ANI_st_ElementSlot* pstSlot,
                                const ANI_st_EvalContext* pstContext)
{
    Decoded d;
    Decode(pstIn, c_stElement, nullptr, &d);
    // Set by any transform channel this profile takes; weight and on/off channels alone do not set
    // it.
    if (d.m_bDriven)
        pstSlot->m_ulFlags |= 1;
    WriteSlot(d, &pstSlot->m_ulFlags, &pstSlot->m_stPosition, 2, &pstSlot->m_stRotation, 4, &pstSlot->m_stScale, 8);
    // Multiplied in, so several tracks on one element combine in any order.
    pstSlot->m_fWeight *= d.m_fWeightFactor;
    // Placed after the product so that an off key wins over the weights. An on key changes
    // nothing.
    if (d.m_bWeightKey && d.m_fOnOff < 0.5f)
        pstSlot->m_fWeight = 0.0f;
    ToRootSpace(pstContext, pstSlot->m_ulFlags & 2, &pstSlot->m_stPosition, pstSlot->m_ulFlags & 4,
                &pstSlot->m_stRotation);
}

void ANI_fn_vDecodeMarkerTrack(const ANI_st_TrackInput* pstIn, ANI_st_MarkerSlot* pstSlot)
{
    Decoded d;
    Decode(pstIn, c_stMarker, nullptr, &d);
    WriteSlot(d, &pstSlot->m_ulFlags, &pstSlot->m_stTranslation, 1, &pstSlot->m_stRotation, 2, nullptr, 0);
    // Set whatever the channels held: it says that the marker has a track, and
    // ANI_fn_vMakeRootRelative converts only markers with this bit.
    pstSlot->m_ulFlags |= 4;
}

void ANI_fn_vDecodeVectorTrack(const ANI_st_TrackInput* pstIn, ANI_st_VectorSlot* pstSlot)
{
    Decoded d;
    Decode(pstIn, c_stVector, nullptr, &d);
    // Without a translation channel the slot keeps its contents and its clear flag.
    if (d.m_bTrans) {
        pstSlot->m_stVector = d.m_stTrans;
        pstSlot->m_ulFlags |= 1;
    }
}

void ANI_fn_vDecodeLimbTrack(const ANI_st_TrackInput* pstIn, ANI_st_VectorSlot* pstA, ANI_st_VectorSlot* pstB,
                             ANI_st_VectorSlot* pstC)
{
    // Without a first channel that has a curve, all three slots stay as they were.
    if (pstIn->m_pstTrack->m_ucChannelCount == 0)
        return;
    const ANI_st_Curve* pstCurve = ANI_fn_pstTrackChannels(pstIn->m_pstTrack)[0].m_pstCurve;
    if (!pstCurve)
        return;
    const u32 ulKeys = ANI_fn_uwKeyCount(pstCurve);
    const u16 uwCursor = Cursor(pstIn, 0);
    MTH_st_Vector3 a = {0, 0, 0};
    ANI_fn_vSampleVector(pstCurve, uwCursor, pstIn->m_fTime, &a);
    u32 k = KeyOfCursor(pstCurve, uwCursor);
    // A cursor past the end is brought back to the last key; with no keys k is left alone.
    if (ulKeys && k >= ulKeys)
        k = ulKeys - 1;
    // At the last key there is no next one, so the key stands for both.
    const u32 k1 = k + 1 < ulKeys ? k + 1 : k;
    const MTH_st_Vector3 stKey = KeyVector(pstCurve, k), stNext = KeyVector(pstCurve, k1);
    pstA->m_stVector = a;
    // B leads from the sampled point to the current key, C to the next key. With keys at x = 0 and
    // 10 and a sample at 4, B.x is -4 and C.x is 6.
    pstB->m_stVector = {stKey.x - a.x, stKey.y - a.y, stKey.z - a.z};
    pstC->m_stVector = {stNext.x - a.x, stNext.y - a.y, stNext.z - a.z};
    pstA->m_ulFlags |= 1;
    pstB->m_ulFlags |= 1;
    pstC->m_ulFlags |= 1;
    // Fewer than three keys leave nothing to walk; the two vectors above stand.
    if (ulKeys < 3)
        return;
    const bool bNear = Near(stKey, stNext);
    // When the surrounding keys are equal the limb rests here, and that pair starts the count at 1
    // on each side and 2 in total.
    u32 ulBack = bNear, ulForward = bNear, ulTotal = bNear ? 2 : 0;
    bool bBackWrapped = false, bForwardWrapped = false;
    bool bCounting = bNear;
    // Extends B backwards from the current key to the start of the movement, or through the rest
    // and the movement before it.
    LimbWalk(pstCurve, ulKeys, k, false, &bCounting, &ulBack, &ulTotal, &bBackWrapped, &pstB->m_stVector);
    // The first walk may have ended its counting phase, so the second needs a fresh start; the
    // total deliberately carries on.
    bCounting = bNear;
    LimbWalk(pstCurve, ulKeys, k1, true, &bCounting, &ulForward, &ulTotal, &bForwardWrapped, &pstC->m_stVector);
    // In the middle of a movement both vectors are wanted.
    if (!bNear)
        return;
    // With more than three counted, one is taken off a side that passed the seam of the cycle, the
    // forward side being considered first.
    if (ulTotal > 3) {
        if (bForwardWrapped)
            --ulForward;
        else if (bBackWrapped)
            --ulBack;
    }
    // At rest only one vector survives, on the side with fewer resting keys. Counts of 2 back and
    // 1 forward clear B and keep C; a tie also clears B.
    if (ulBack >= ulForward)
        pstB->m_stVector = {0, 0, 0};
    else
        pstC->m_stVector = {0, 0, 0};
}

// ---------------------------------------------------------------- application

void ANI_fn_vApplyTracks(const ANI_st_TrackBinding* pstPlay, ANI_st_EvalContext* pstContext, ANI_st_Pose* pstPose,
                         ANI_st_Animation* pstAnimation)
{
    // An animation of one frame or none is sampled at time 0, whatever time the binding holds.
    const f32 t = pstAnimation->m_uwFrameCount < 2 ? 0.0f : pstPlay->m_fTime;
    pstPose->m_ulFlags = (pstPose->m_ulFlags & ~ANI_C_ulPoseAnimationBit) | (pstAnimation->m_ucFlags & 1u);
    // Tracks are decoded in their stored order, so attachments and elements listed before the root
    // track, or without one, see the identity.
    pstContext->m_stRoot = pstContext->m_stInverseRoot = Identity();
    ANI_st_Actor* pstActor = ActorOf(pstContext);
    const ANI_st_ActorAccess* pstAccess = AccessOf(pstContext);
    // When this is false only root tracks are decoded. When it is true the actor is known not to
    // be null, which the cases below rely on.
    const bool bFull = pstActor && (pstActor->m_uwFlags & ANI_C_uwActorFullEvaluation);
    const u32 ulSkeletonBones = SkeletonBones(pstAccess);

    ANI_st_Track** ppstTracks = ANI_fn_ppstAnimationTracks(pstAnimation);
    u32 ulAt = 0;  // the binding cursor
    for (u32 i = 0; i < pstAnimation->m_ucTrackCount; ++i) {
        // Every track has its entry; an entry that does not fit ends the work.
        if (ulAt + 2 > pstPlay->m_ulBindingBytes)
            return;
        // An entry is a cursor count n, a target byte and n 16-bit cursors, so 2 + 2n bytes: three
        // cursors make 8.
        const u8* pucEntry = pstPlay->m_pucBinding + ulAt;
        const u32 n = pucEntry[0];
        const u8 ucTarget = pucEntry[1];
        if (ulAt + 2 + 2 * n > pstPlay->m_ulBindingBytes)
            return;
        // Advanced before the switch, so a track that is ignored still moves the binding on and
        // later tracks stay matched to their entries.
        ulAt += 2 + 2 * n;
        ANI_st_Track* pstTrack = ppstTracks[i];
        const ANI_st_TrackInput in = {pstTrack, t, pucEntry + 2, n};
        ANI_st_VectorSlot* v = pstPose->m_astVectors;
        switch (pstTrack->m_ucKind) {
        case 1: ANI_fn_vDecodeRootTrack(&in, &pstPose->m_stRoot, pstContext); break;
        case 2:
            // The skip test also refuses targets outside the pose's bone array, so it must come
            // before the slot is addressed.
            if (bFull && !ANI_fn_bBoneSkipped(ucTarget, pstActor))
                ANI_fn_vDecodeBoneTrack(&in, &pstPose->m_astBones[ucTarget],
                                        ucTarget < ulSkeletonBones ? &pstAccess->m_pstBones[ucTarget].m_stTranslation
                                                                   : nullptr);
            break;
        case 5:
            if (bFull && ucTarget < ANI_C_ulPoseMorphLists) {
                ANI_fn_vDecodeMorphTrack(&in, &pstPose->m_astMorphs[ucTarget]);
                if (pstPose->m_astMorphs[ucTarget].m_ucCount)
                    pstPose->m_ulFlags |= ANI_C_ulPoseMorphs;
            }
            break;
        case 6:
            // The targets are in the channels here and the entry's target byte is not used. The
            // order of the test matters: weights are not multiplied in without full evaluation.
            if (bFull && ANI_fn_bDecodeElementWeights(&in, pstPose->m_astElements))
                pstPose->m_ulFlags |= ANI_C_ulPoseElementWeight;
            break;
        case 7:
            if (bFull && ucTarget < ANI_C_ulPoseAttachments)
                ANI_fn_vDecodeAttachmentTrack(&in, &pstPose->m_astAttachments[ucTarget], pstContext);
            break;
        case 8:
            if (bFull && ucTarget < ANI_C_ulPoseElements) {
                ANI_st_ElementSlot& s = pstPose->m_astElements[ucTarget];
                ANI_fn_vDecodeElementTrack(&in, &s, pstContext);
                if (s.m_ulFlags & 1)
                    pstPose->m_ulFlags |= ANI_C_ulPoseElementDriven;
                // Checked for the slot's whole product, which may include earlier weight tracks.
                if (s.m_fWeight < 1.0f)
                    pstPose->m_ulFlags |= ANI_C_ulPoseElementWeight;
            }
            break;
        case 9:
            if (bFull && ucTarget < ANI_C_ulPoseMarkers) {
                pstActor->m_ucMarkerValid |= u8(1u << ucTarget);
                ANI_fn_vDecodeMarkerTrack(&in, &pstPose->m_astMarkers[ucTarget]);
            }
            break;
        case 10:
            if (!bFull)
                break;
            // Targets 0 to 2 are plain vectors. Targets 3 and 4 are limbs that fill three slots
            // each, 3 with 5 and 6, 4 with 7 and 8; higher targets are ignored.
            if (ucTarget == 0) {
                ANI_fn_vDecodeVectorTrack(&in, &v[0]);
                // The actor is told that a track for this target was met; targets 3 and 4 have
                // bits of their own, 1 and 2 have none.
                pstActor->m_uwFlags |= 0x0200;
            } else if (ucTarget <= 2) {
                ANI_fn_vDecodeVectorTrack(&in, &v[ucTarget]);
            } else if (ucTarget == 3) {
                ANI_fn_vDecodeLimbTrack(&in, &v[3], &v[5], &v[6]);
                pstActor->m_uwFlags |= 0x0400;
            } else if (ucTarget == 4) {
                ANI_fn_vDecodeLimbTrack(&in, &v[4], &v[7], &v[8]);
                pstActor->m_uwFlags |= 0x0800;
            }
            break;
        default: break;  // kinds 3 and 4, and unknown kinds, only use their entry
        }
    }
}

void ANI_fn_vMakeRootRelative(const GDRV_st_Bone* pstBones, ANI_st_Pose* pstPose, u32 ulBones, u32 ulAttachments,
                              u32 ulElements)
{
    const ANI_st_RootSlot& root = pstPose->m_stRoot;
    // A root that neither moves nor turns changes nothing, and the flags of unset slots stay
    // clear.
    if (!(root.m_ulFlags & 3))
        return;
    RootRelative r;
    r.m_stMinusT = (root.m_ulFlags & 1) ? MTH_st_Vector3{-root.m_stTranslation.x, -root.m_stTranslation.y,
                                                         -root.m_stTranslation.z}
                                        : MTH_st_Vector3{0, 0, 0};
    // For a unit quaternion the conjugate is the inverse.
    r.m_stR = (root.m_ulFlags & 2) ? MTH_st_Quaternion{-root.m_stRotation.x, -root.m_stRotation.y,
                                                       -root.m_stRotation.z, root.m_stRotation.w}
                                   : c_stIdentityQuat;
    if (ulBones > 0) {
        ANI_st_BoneSlot& b = pstPose->m_astBones[0];
        // An untracked bone still has to move with the root, so it starts from its rest
        // translation, or zero without a skeleton.
        if (!(b.m_ulFlags & 1))
            b.m_stTranslation = pstBones ? pstBones[0].m_stTranslation : MTH_st_Vector3{0, 0, 0};
        r.Point(&b.m_stTranslation, true);
        r.Rotation(&b.m_stRotation, b.m_ulFlags & 2);
        // Both parts now hold a value even if no track gave one, so they must be flagged or the
        // change would be ignored.
        b.m_ulFlags |= 3;
    }
    // The count comes from the caller and is limited to the pose's array. Slots without a track
    // are converted too and become flagged.
    for (u32 i = 0; i < ulAttachments && i < ANI_C_ulPoseAttachments; ++i) {
        ANI_st_AttachmentSlot& s = pstPose->m_astAttachments[i];
        r.Point(&s.m_stPosition, s.m_ulFlags & 2);
        r.Rotation(&s.m_stRotation, s.m_ulFlags & 4);
        s.m_ulFlags |= 6;
    }
    for (u32 i = 0; i < ulElements && i < ANI_C_ulPoseElements; ++i) {
        ANI_st_ElementSlot& s = pstPose->m_astElements[i];
        r.Point(&s.m_stPosition, s.m_ulFlags & 2);
        r.Rotation(&s.m_stRotation, s.m_ulFlags & 4);
        s.m_ulFlags |= 6;
    }
    for (ANI_st_MarkerSlot& s : pstPose->m_astMarkers) {
        // Untracked markers stay unset, unlike the attachments and elements above.
        if (!(s.m_ulFlags & 4))
            continue;
        r.Point(&s.m_stTranslation, s.m_ulFlags & 1);
        r.Rotation(&s.m_stRotation, s.m_ulFlags & 2);
        s.m_ulFlags |= 3;
    }
    ANI_st_VectorSlot* v = pstPose->m_astVectors;
    for (u32 i : {3u, 4u}) {
        // Slots 3 and 4 hold points, so they take both the translation and the rotation.
        r.Point(&v[i].m_stVector, v[i].m_ulFlags & 1);
        v[i].m_ulFlags |= 1;
    }
    // These are differences between two points, so the root's translation cancels out and only the
    // rotation applies.
    for (u32 i : {5u, 6u, 7u, 8u})
        MTH_fn_vQuatRotateVector(&v[i].m_stVector, &r.m_stR);
    for (u32 i : {1u, 2u}) {
        // Slots 1 and 2 become offsets from slots 3 and 4, which must already have been converted
        // by the loop above.
        const MTH_st_Vector3& s = v[i + 2].m_stVector;
        v[i].m_stVector = {v[i].m_stVector.x - s.x, v[i].m_stVector.y - s.y, v[i].m_stVector.z - s.z};
    }
}

void ANI_fn_vWeightMarkers(ANI_st_EvalContext* pstContext)
{
    // A marker rotation blended in at a total weight below 1 keeps the rest
    // of the way to the identity, so a half-weighted marker turns half way.
    static const MTH_st_Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
    for (ANI_st_MarkerSlot& s : pstContext->m_stResult.m_astMarkers) {
        // A marker without a rotation, or with a weight within 0.000001 of 1, needs no correction.
        if (!(s.m_ulFlags & 2) || std::fabs(s.m_fWeight - 1.0f) <= 1e-6f)
            continue;
        // The share of the way to the identity: a weight of 0.25 gives t = 0.75, leaving a quarter
        // of the turn.
        const f32 t = 1.0f - s.m_fWeight;
        MTH_st_Quaternion q;
        MTH_fn_vQuatSlerp(&s.m_stRotation, &kIdentity, &t, &q);
        s.m_stRotation = q;
    }
}

void ANI_fn_vApplyAnimation(ANI_st_EvalContext* pstContext, const ANI_st_TrackBinding* pstPlay,
                            ANI_st_Animation* pstAnimation, const ANI_st_MaskSet* pstWeights, const f32* pfRootMotion)
{
    // The scratch pose is overwritten by each call, so one animation must be blended into the
    // result before the next is applied.
    ANI_st_Pose* pstScratch = ANI_fn_pResetPoseContext(&pstContext->m_stScratch);
    ANI_fn_vApplyTracks(pstPlay, pstContext, pstScratch, pstAnimation);
    if (pfRootMotion) {
        // pfRootMotion points to seven floats, four of rotation followed by three of translation.
        std::memcpy(&pstScratch->m_stRoot.m_stMotionRotation, pfRootMotion, 4 * sizeof(f32));
        std::memcpy(&pstScratch->m_stRoot.m_stMotionTranslation, pfRootMotion + 4, 3 * sizeof(f32));
    } else {
        // No motion measured: the blend must not take an earlier animation's.
        pstScratch->m_stRoot.m_stMotionRotation = c_stIdentityQuat;
        pstScratch->m_stRoot.m_stMotionTranslation = {0, 0, 0};
    }
    const ANI_st_Actor* pstActor = ActorOf(pstContext);
    // Without full evaluation only the root was decoded, so there are no other slots to convert.
    if (pstActor && (pstActor->m_uwFlags & ANI_C_uwActorFullEvaluation)) {
        const ANI_st_ActorAccess* pstAccess = AccessOf(pstContext);
        // Null when the skeleton has no readable bones; bone 0 then falls back to a zero
        // translation.
        const GDRV_st_Bone* pstBones = SkeletonBones(pstAccess) ? pstAccess->m_pstBones : nullptr;
        // The evaluation's block counts: bones, attachments, elements.
        const u32 ulBones = pstWeights ? u32(pstWeights->m_alCounts[1]) : 0;
        // Without weights the counts are 0, so bones, attachments and elements are left alone
        // while markers and vectors are still converted.
        const u32 ulAttachments = pstWeights ? u32(pstWeights->m_alCounts[3]) : 0;
        const u32 ulElements = pstWeights ? u32(pstWeights->m_alCounts[4]) : 0;
        ANI_fn_vMakeRootRelative(pstBones, pstScratch, ulBones, ulAttachments, ulElements);
    }
    // Comes last because it must see the scratch pose with its root motion set and its slots
    // already relative to the root.
    ANI_fn_vBlendPose(pstContext, pstWeights);
}
