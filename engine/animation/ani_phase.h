#pragma once
// The phase of an animation: its cycle cut into segments (four for a cyclic
// kind), each with its length in time. The animations that play under an
// actor's phase node mix their phase sources into the actor's phase track,
// and one phase position (segment index plus fraction) advances through that
// track, so they all keep step.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

constexpr u8 ANI_C_ucPhaseCyclic = 1;
constexpr u32 ANI_C_ulCyclicSegments = 4;

struct ANI_st_PhaseSegment {
    f32 m_fStart;
    f32 m_fLength;
};

// The actor's phase track (and the form a source is copied in).
struct ANI_st_PhaseTrack {
    u8 m_ucKind;     // 1 cyclic over four segments, other values open
    u8 m_ucByte;     // cleared when the track is taken from a source
    f32 m_fLength;   // total length
    ENG_st_Array m_stSegments;  // ANI_st_PhaseSegment
};

// An animation's phase source, read only.
struct ANI_st_PhaseSource {
    u8 m_ucKind;
    f32 m_fLength;
    const ANI_st_PhaseSegment* m_pstSegments;
    u32 m_ulCount;
};

// Mixes one source into the track with the weight times the factor.
void ANI_fn_vAccumulatePhase(const ANI_st_PhaseSource* pSource, ANI_st_PhaseTrack* pTrack, f32 fWeight, f32 fFactor);
// The phase after advancing it by a time.
f32 ANI_fn_fAdvancePhase(u8 ucKind, f32 fPhase, f32 fAdvance, f32 fLength, const ANI_st_PhaseSegment* pSegments,
                         u32 ulCount);
// The time of a phase within its cycle, over ulCount segments.
f32 ANI_fn_fPhaseToTime(const ANI_st_PhaseSegment* pSegments, f32 fPhase, u8 ucKind, f32 fLength, u32 ulCount);
// Forward time from phase a to phase b along the track.
f32 ANI_fn_fPhaseDistance(const ANI_st_PhaseTrack* pTrack, f32 fA, f32 fB, bool bFullCycle);
// Kind, length and segments; the destination stays as it was when its
// segment array cannot grow.
void ANI_fn_vCopyPhase(ANI_st_PhaseTrack* pDest, const ANI_st_PhaseSource* pSource);
// x minus its whole part.
f32 ANI_fn_fFraction(f32 x);
// Frees the track's segments.
void ANI_fn_vFreePhase(ANI_st_PhaseTrack* pTrack);
