#pragma once
// The animation resource (type 1481): a frame count, a frame rate and tracks
// of channels whose data blocks are key-frame curves (ani_curve.h), with two
// optional lists the evaluation reads and an optional timeline that plays
// along.
//
// Entry payload, little-endian: byte flags (bit 2: a frame rate and an
// extension word follow), byte track count, u16 frame count, [f32 frame rate,
// u32 extension word (bit 2: matrix list, bit 3: pair list)]; then per track
// u32 id, byte kind, byte channel count, and per channel u32 code, u16 curve
// format, u16 data length and the data; then the matrix list (u16 count,
// count {u32, u16}, sixteen floats) and the pair list (u16, f32, u16 count,
// count {u32, u32}) when the extension word has their bits. The entry's
// second reference, when it has one, names the timeline (-1 none; a key of
// another type is not requested).
//
// The loaded animation is one allocation: the header, the track pointer
// table, the tracks with their channels and a copy of every non-empty data
// block, so the evaluation walks contiguous memory.
#include "engine/animation/ani_curve.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct SEQ_st_Timeline;
struct ANI_st_PhaseSource;
struct ANI_st_AnimSet;

constexpr u16 ANI_C_uwTypeAnimation = 1481;
// Entry flag: a frame rate and an extension word follow the header.
constexpr u8 ANI_C_ucAnimationHasRate = 0x04;
// Extension word bits.
constexpr u32 ANI_C_ulAnimationMatrixList = 0x04;
constexpr u32 ANI_C_ulAnimationPairList = 0x08;
// Frame rate of an entry that gives none.
constexpr f32 ANI_C_fDefaultFrameRate = 30.0f;
// A track with this id makes the evaluation take the animation's marker path.
constexpr u32 ANI_C_ulMarkerTrackId = 0x1ed340d0u;

struct ANI_st_Channel {
    u32 m_ulCode;               // the quantity the channel drives
    u8 m_ucTarget;              // morph target or element of the channel; 255 none (an entry names none)
    ANI_st_Curve* m_pstCurve;   // null when the entry's data length is 0
};

struct ANI_st_Track {
    u32 m_ulId;
    u8 m_ucKind;
    u8 m_ucChannelCount;
};
// The channels follow the track record.
constexpr u32 ANI_C_ulTrackHeaderSize =
    (sizeof(ANI_st_Track) + alignof(ANI_st_Channel) - 1) / alignof(ANI_st_Channel) * alignof(ANI_st_Channel);
inline ANI_st_Channel* ANI_fn_pstTrackChannels(ANI_st_Track* pstTrack)
{
    return reinterpret_cast<ANI_st_Channel*>(reinterpret_cast<u8*>(pstTrack) + ANI_C_ulTrackHeaderSize);
}

// Matrix list entry {u32, u16} and pair list entry {u32, u32}.
struct ANI_st_AnimMatrixEntry {
    u32 m_ulKey;
    u16 m_uwValue;
};
struct ANI_st_AnimPair {
    u32 m_ulFirst;
    u32 m_ulSecond;
};

struct ANI_st_AnimMatrixList {
    ENG_st_Array m_stEntries;  // ANI_st_AnimMatrixEntry
    MTH_st_Matrix m_stMatrix;
};

struct ANI_st_AnimPairList {
    u16 m_uwValue;
    f32 m_fValue;
    ENG_st_Array m_stEntries;  // ANI_st_AnimPair
};

struct ANI_st_Animation {
    u16 m_uwRefCount;  // 0 when loaded; the loader's request adds the references
    u16 m_uwFrameCount;
    u8 m_ucFlags;      // the entry's flag byte
    u8 m_ucMarker;     // 1 when a track has the marker id
    u8 m_ucTrackCount;
    ANI_st_AnimMatrixList* m_pstMatrixList;
    ANI_st_AnimPairList* m_pstPairList;
    f32 m_fFrameRate;
    SEQ_st_Timeline* m_pstTimeline;
    // The animation's phase track; null: none (the entry format above
    // carries none).
    const ANI_st_PhaseSource* m_pstPhase;
    // The one-entry item that plays this animation alone as an overlay, made
    // on the first timeline request and freed with the animation; it holds
    // no reference, so that it cannot keep the animation alive.
    ANI_st_AnimSet* m_pstOwnItem;
};
// The track pointer table follows the header.
inline ANI_st_Track** ANI_fn_ppstAnimationTracks(ANI_st_Animation* pstAnimation)
{
    return reinterpret_cast<ANI_st_Track**>(pstAnimation + 1);
}
static_assert(sizeof(ANI_st_Animation) % alignof(ANI_st_Track*) == 0);

// Load callback of type 1481; ignores the caller data. Null for an entry
// without data, and for one that is shorter than its counts say (reported as
// damaged).
void* ANI_fn_pLoadAnimation(s32 lIndex, void* pData, u32, u32);
// Drops one reference; at zero forgets the animation in the key manager,
// releases its timeline, frees its lists and its own item, and frees it.
void ANI_fn_vReleaseAnimation(ANI_st_Animation* pstAnimation);
