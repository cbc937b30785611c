#pragma once
// Key-frame curves of animation channels: the eleven storage formats, the key
// cursor that walks them and the samplers that the evaluation calls on the
// frame workers for every channel of every playing animation.
//
// A curve block is {u16 format, u16 data length, data}. The data is copied
// unchanged from the animation entry, so it comes from a file: every read of
// these functions stays inside the block's data, whatever the cursor, the
// time or the keys' own size fields say. Nothing here allocates, and the
// samplers never search: the evaluation moves each channel's cursor with
// ANI_fn_vSeekKey to the frame first, in a step or two per frame.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// Curve formats (ANI_eCurveFormat).
enum ANI_eCurveFormat : u16 {
    ANI_C_eCurveHermite = 0,         // scalar, variable-size keys of 7, 11, 15 or 19 bytes
    ANI_C_eCurveScalarFrames = 1,    // one float per frame
    ANI_C_eCurveVectorFrames = 2,    // three floats per frame
    ANI_C_eCurveRotationFrames = 3,  // quaternion (x, y, z, w) per frame
    ANI_C_eCurveScalarConstant = 4,
    ANI_C_eCurveVectorConstant = 5,
    ANI_C_eCurveRotationConstant = 6,
    ANI_C_eCurveScalarKeys = 7,      // {u16 frame, 2 bytes, float}
    ANI_C_eCurveVectorKeys = 8,      // {u16 frame, 2 bytes, 3 floats}
    ANI_C_eCurvePackedKeys = 9,      // 11-bit frame, three 16-bit components
    ANI_C_eCurvePackedFrames = 10,   // three 19-bit components per frame
    ANI_C_eCurveFormatCount = 11,
};

// End of the keys, as the key walks answer it.
constexpr u16 ANI_C_uwNoKey = 65000;

// Component scales of the two packed rotation forms: (1/sqrt(2)) / 65535 and
// (1/sqrt(2)) / 524287, as 32-bit floats.
constexpr f32 ANI_C_fPackedKeyScale = 1.0789758e-05f;
constexpr f32 ANI_C_fPackedFrameScale = 1.3487017e-06f;

// Hermite key header byte: bits 0-1 the previous key's size class, bits 2-3
// this key's, bits 4-5 the out-tangent mode, bits 6-7 the in-tangent mode.
enum : u8 {
    ANI_C_ucTangentStored = 0,
    ANI_C_ucTangentFlat = 1,
    ANI_C_ucTangentLinear = 2,
    ANI_C_ucTangentSmooth = 3,
};

// The curve block. Blocks follow each other unpadded inside the animation's
// allocation, so the record has no alignment of its own.
struct [[gnu::packed]] ANI_st_Curve {
    u16 m_uwFormat;
    u16 m_uwLength;  // bytes of data after the two fields
};
static_assert(sizeof(ANI_st_Curve) == 4 && alignof(ANI_st_Curve) == 1);

inline const u8* ANI_fn_pucCurveData(const ANI_st_Curve* pstCurve)
{
    return reinterpret_cast<const u8*>(pstCurve) + sizeof(ANI_st_Curve);
}

// Offset of the key after the one at uwOffset, or ANI_C_uwNoKey when that
// would be at or past the data length. Constant formats and unknown formats
// step to 0.
u16 ANI_fn_uwNextKey(const ANI_st_Curve* pstCurve, u16 uwOffset);
// Offset of the Hermite key before the one at uwOffset (by its
// previous-size class), or ANI_C_uwNoKey when that would be negative.
u16 ANI_fn_uwPrevKey(const ANI_st_Curve* pstCurve, u16 uwOffset);
// Number of keys or samples (0 for unknown formats).
u16 ANI_fn_uwKeyCount(const ANI_st_Curve* pstCurve);
// Moves the cursor to the key that governs the integer frame.
void ANI_fn_vSeekKey(const ANI_st_Curve* pstCurve, u16* puwCursor, s32 lFrame);

// Samplers at time t in frames, the cursor placed for trunc(t).
f32 ANI_fn_fSampleScalar(const ANI_st_Curve* pstCurve, u16 uwCursor, f32 fTime);
// Formats 2, 5 and 8; any other format leaves the output as it is.
void ANI_fn_vSampleVector(const ANI_st_Curve* pstCurve, u16 uwCursor, f32 fTime, MTH_st_Vector3* pstOut);
// Formats 3, 6, 9 and 10; any other format leaves the output as it is.
void ANI_fn_vSampleRotation(const ANI_st_Curve* pstCurve, u16 uwCursor, f32 fTime, MTH_st_Quaternion* pstOut);

// Stored values at a key, without interpolation.
f32 ANI_fn_fScalarAtKey(const ANI_st_Curve* pstCurve, u16 uwCursor);
// Format 8: the key at the byte offset; 5: the constant; 2: the three floats
// from float index uwOffset. Other formats leave the output as it is.
void ANI_fn_vVectorAtKey(const ANI_st_Curve* pstCurve, u16 uwOffset, MTH_st_Vector3* pstOut);

// One packed quaternion: a format-9 key (8 bytes at pucKey, with its frame)
// and a format-10 sample.
void ANI_fn_vDecodeKeyedRotation(const u8* pucKey, u16* puwFrame, MTH_st_Quaternion* pstOut);
void ANI_fn_vDecodePackedRotation(const u8* pucSample, MTH_st_Quaternion* pstOut);

// Rows 0-2 of the rotation matrix of a unit quaternion; row 3 is left alone.
void ANI_fn_vQuatToRotationRows(const MTH_st_Quaternion* pstQuat, MTH_st_Matrix* pstOut);
