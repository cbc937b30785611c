#pragma once
// The game object record and its component blocks.
//
// A game object is a small fixed record; what it can do is stated by its
// identity-flag word, each bit of which brings a component block. The blocks
// are allocated and freed only by the identity-flag change (gao_identity.h);
// between its calls a block pointer is valid exactly when its bit is set,
// except for the blocks that their owners attach later (dynamics, AI,
// sequence module, zone list, zone set), whose bit may stand with a null
// pointer.
#include <cstddef>

#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/geo_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct PHY_st_Component;
struct PHY_st_MotionBlock;
struct ANI_st_Actor;
struct AI_st_ObjectAI;
struct LGT_st_Light;
struct SND_st_ObjectSoundComponent;
struct PAR_st_EffectList;
struct PAR_st_GeneratorRef;
struct COL_st_ZoneList;
struct COL_st_ZoneSet;
struct NAV_st_NavShape;
struct NAV_st_NavBlock;
struct SEQ_st_Module;
struct REN_st_Camera;
struct ENV_st_Environment;
struct GAO_st_Group;

// Identity flags (m_ulIdentityFlags).
enum : u32 {
    GAO_C_ulPlacement = 0x1,
    GAO_C_ulMatrix = 0x2,            // the placement is a matrix (implies 0x1)
    GAO_C_ulSecondPlacement = 0x4,   // keeps the placement a reset returns to (implies 0x1)
    GAO_C_ulVisual = 0x8,
    GAO_C_ulActor = 0x10,
    GAO_C_ulZoneSet = 0x20,          // needs 0x200
    GAO_C_ulDeflector = 0x40,        // implies 0x1, 0x2
    GAO_C_ulDynamics = 0x80,         // implies 0x1, 0x2
    GAO_C_ulExtended = 0x100,
    GAO_C_ulBounds = 0x200,
    GAO_C_ulMaskBlock = 0x400,
    GAO_C_ulZoneList = 0x800,
    GAO_C_ulAI = 0x1000,
    GAO_C_ulSequence = 0x2000,
    GAO_C_ulLight = 0x4000,
    GAO_C_ulLitByLights = 0x8000,    // needs 0x8; implies 0x200, 0x80000
    GAO_C_ulParticles = 0x20000,
    GAO_C_ulNavigation = 0x40000,    // implies 0x80000, 0x200, 0x100
    GAO_C_ulOverlapList = 0x80000,
    GAO_C_ulEnvironment = 0x100000,
    GAO_C_ulMotion = 0x200000,       // needs 0x200
    GAO_C_ulSound = 0x800000,
    GAO_C_ulScaledBounds = 0x1000000,  // the local bounds follow the matrix's scale
    GAO_C_ulGroup = 0x2000000,
    GAO_C_ulCamera = 0x4000000,
    GAO_C_ulExtendedWord = 0x8000000,
    GAO_C_ulEffectList = 0x10000000,
    GAO_C_ulLocalBounds = 0x20000000,     // implies 0x200
    GAO_C_ulOrientedBounds = 0x40000000,  // implies 0x20000000
    GAO_C_ulExtendedBytes = 0x80000000,

    GAO_C_ulPlacementBits = 0x7,
    GAO_C_ulBoundsBits = 0x60000200,
    // Bits whose block lives in the extended block.
    GAO_C_ulNeedsExtended = 0x9EBEF840,
    // What survives the loss of the extended block.
    GAO_C_ulWithoutExtended = 0x614106BF,
};

// State flags (m_uwStateFlags), changed only through GAO_fn_vSetStateFlags.
enum : u16 {
    GAO_C_uwState0001 = 0x0001,
    GAO_C_uwState0002 = 0x0002,       // displayed; cannot stand with 0x0040
    GAO_C_uwState0004 = 0x0004,
    GAO_C_uwStateNoBroadPhase = 0x0008,
    GAO_C_uwStateComputeBox = 0x0010,
    GAO_C_uwStateNeverActive = 0x0020,
    GAO_C_uwStateHidden = 0x0040,
    GAO_C_uwState0080 = 0x0080,
    GAO_C_uwStateAI = 0x0200,
    GAO_C_uwState2000 = 0x2000,
    GAO_C_uwState4000 = 0x4000,
    GAO_C_uwState8000 = 0x8000,
};

// Activity flags.
enum : u8 {
    GAO_C_ucActive = 0x1,
    GAO_C_ucVisible = 0x2,
    GAO_C_ucSequenceAttached = 0x4,
};

// Mode flags.
enum : u8 {
    GAO_C_ucModeExclusiveAI = 0x1,
    GAO_C_ucModeZoneSet = 0x2,
    GAO_C_ucModeLargeOverlap = 0x4,
};

// Object kinds set by this module and read by it.
enum : u8 {
    GAO_C_ucKindNavShapeOwner = 1,
    GAO_C_ucKindCamera = 3,
    GAO_C_ucKindZoneBox = 4,
    GAO_C_ucKindDeflector = 7,
};

constexpr u8 GAO_C_ucDefaultDistanceFactor = 100;
constexpr u16 GAO_C_uwNoTableIndex = 0xFFFF;
constexpr u32 GAO_C_ulBoxChanged = 0x80000000;  // m_ulBoxFlags: the box was recomputed or written

struct GAO_st_MaskBlock;
struct GAO_st_ZoneSetBlock;
struct COL_st_ObjectBounds;
struct GAO_st_ExtendedBlock;

// The game object (68 bytes with 32-bit pointers). Values at creation in
// brackets.
struct GAO_st_GameObject {
    u16 m_uwRefCount;        // [0] holders; a release to 0 frees the object
    u16 m_uwStateFlags;      // [0x0008]
    u32 m_ulIdentityFlags;   // [0]
    u8 m_ucActivityFlags;    // [0]
    u8 m_ucDistanceFactor;   // [100] index into the distance-factor table
    u8 m_ucWorldIndex;       // [index of world key -1]
    u8 m_ucModeFlags;        // [0]
    GAO_st_MaskBlock* m_pstMaskBlock;     // 0x400
    void* m_pPlacement;                   // 0x1: position(s) or matrix (matrices)
    GAO_st_Visual* m_pstVisual;           // 0x8
    GAO_st_ZoneSetBlock* m_pstZoneSet;    // 0x20
    PHY_st_Component* m_pstDynamics;      // 0x80
    ANI_st_Actor* m_pstActor;             // 0x10
    GAO_st_ExtendedBlock* m_pstExtended;  // 0x100
    COL_st_ObjectBounds* m_pstBounds;     // 0x200
    u32 m_ulSnapshotWord;    // [0xFFFFFFFF] low 20 bits: offset in the safe-data snapshot
    u8 m_ucKind;             // [0]
    u8 m_ucByte19;           // not set at creation
    u8 m_ucInWorldCount;     // [0]
    u8 m_ucTableGroups;      // [0] low nibble activity group, high nibble display group
    u16 m_uwActivityIndex;   // [0xFFFF]
    u16 m_uwDisplayIndex;    // [0xFFFF]
    u32 m_ulWord1;           // [1] copied by the object copy
    u32 m_ulBoxFlags;        // [0x80000000] GAO_C_ulBoxChanged
    u32 m_ulMask;            // [0xFFFFFFFF] copied by the object copy
    u32 m_ulAIMask;          // [0xFFFFFFFF] the AI pass runs the object while it meets the world's
    u32 m_ulQuadTreeLink;    // [0] the quad-tree nodes covering the box; bit 31 recompute
};

// Placement block forms (16-byte aligned; 12, 24, 64 or 128 bytes).
struct GAO_st_PositionPlacement {
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_stSecond;  // with 0x4 only
};
struct GAO_st_MatrixPlacement {
    MTH_st_Matrix m_stMatrix;
    MTH_st_Matrix m_stSecond;  // with 0x4 only
};

// Mask block (identity 0x400), 8 bytes.
struct GAO_st_MaskBlock {
    u16 m_uwMask;    // 0
    u16 m_uwWord;    // 0; cleared by reset
    u8 m_aucBytes[4];  // 255 each
};

// Zone-set block (identity 0x20): a counted reference to a shared zone set.
struct COL_st_CollisionMeshList;
struct GAO_st_ZoneSetBlock {
    u32 m_ulWord;
    COL_st_ZoneSet* m_pstSet;
    COL_st_CollisionMeshList* m_pstMeshList;  // counted; the stored zone set's meshes
};

// Bounds record (identity 0x200) in three forms: box (the first 28 bytes),
// local box (0x20000000, 52 bytes) and oriented (0x40000000, 128 bytes). Only
// the fields of the record's form exist in its allocation.
struct COL_st_ObjectBounds {
    GEO_st_Box m_stWorldBox;
    s32 m_lBroadPhaseIndex;  // -1 none
    GEO_st_Box m_stLocalBox;
    GEO_st_OrientedBox m_stOriented;
};

// Deflector block (identity 0x40), 100 bytes with its two animated values:
// a kind and version, a value, a word, an on byte, then two parts, each an
// animated value with a mode and four fields; version 1 and above adds a
// word. The end values are the record's defaults when made.
struct GAO_st_DeflectorPart {
    u8 m_ucMode;
    u32 m_ulWord0;
    f32 m_fFirst;
    u32 m_ulWord1;
    f32 m_fSecond;
};
struct GAO_st_DeflectorFields {
    u8 m_ucKind;
    u8 m_ucVersion;
    u8 m_ucOn;       // 1 = on
    // 1 once the effects' deflector table has taken the record, until its
    // forget: set by the table's rebuild. A record never listed (a loader's
    // scratch one) lets its free pass the table by.
    u8 m_ucListed;
    f32 m_fValue;
    u32 m_ulWord;
    GAO_st_DeflectorPart m_astParts[2];
    u32 m_ulVersionWord;  // version 1 and above
    // Kept across frames by the effects' deflector table: seconds since the
    // start, the current strength, and the phase, drawn once (negative until
    // then).
    f32 m_fTime;      // [0]
    f32 m_fStrength;  // [1.0]
    f32 m_fPhase;     // [-1.0]
    f32 m_afEnd[2];   // [1.047, 0.7523]
    // What a particle's force entry reads besides the kind and the strength:
    // its distances, the cone's cosine (kind 1), its group (bit group & 31 of
    // a generator's force mask) and the owner's placement (the translation is
    // its position, row 1 its axis), which the effects' deflector table sets
    // whenever it takes the record.
    f32 m_fMinDistance;
    f32 m_fMaxDistance;
    f32 m_fConeCos;
    u32 m_ulGroup;
    const MTH_st_Matrix* m_pstPlacement;
};
struct GAO_st_Deflector {
    MTH_st_AnimValue m_astValues[2];
    GAO_st_DeflectorFields m_stFields;
};

// Environment holder (identity 0x100000 and the world settings): counted.
struct GAO_st_EnvironmentHolder {
    u16 m_uwRefCount;
    ENV_st_Environment* m_pstEnvironment;
    GAO_st_GameObject* m_pstObject;  // counted reference, null when none
    u32 m_ulWord;
};

// Group record (identity 0x2000000): children and navigation shapes that
// move with the object.
struct GAO_st_Group {
    u8 m_ucByte;                     // tag: 0x20 keeps kind-1 children of the template out
    u32 m_ulKey;                     // the group resource's key, -1 none
    GAO_st_GameObject* m_pstObject;  // counted reference, null when none
    ENG_st_Array m_stChildren;       // GAO_st_GameObject*, each counted; null slots allowed
    ENG_st_Array m_stNavShapes;      // NAV_st_NavShape*, each counted
    // Of a clone, per child and per shape: the template's child or shape it
    // stands for (not counted, only compared); empty for a group read.
    ENG_st_Array m_stChildLinks;
    ENG_st_Array m_stShapeLinks;
};

// Extended block (identity 0x100; 80 bytes with 32-bit pointers), taken
// from a pool whose lowest free entry is reused first.
struct GAO_st_ExtendedBlock {
    LGT_st_Light* m_pstLight;                   // 0x4000
    AI_st_ObjectAI* m_pstAI;                    // 0x1000
    SND_st_ObjectSoundComponent* m_pstSound;    // 0x800000
    PAR_st_EffectList* m_pstEffectList;         // 0x10000000
    COL_st_ZoneList* m_pstZoneList;             // 0x800
    GAO_st_GameObject** m_ppOverlap;            // 0x80000
    u16 m_uwOverlapCapacity;
    u16 m_uwOverlapCount;
    PHY_st_MotionBlock* m_pstMotion;            // 0x200000
    NAV_st_NavShape* m_pstOwnNavShape;          // set by navigation for kind 1
    GAO_st_Group* m_pstGroup;                   // 0x2000000
    SEQ_st_Module* m_pstSequence;               // 0x2000
    u32 m_ulExtendedWord;                       // 0x8000000
    u8 m_ucExtendedByte0;                       // 0x80000000; bit 7 is run-time state
    u8 m_ucExtendedByte1;                       // 0x80000000
    PAR_st_GeneratorRef* m_pstGenerator;        // 0x20000
    NAV_st_NavBlock* m_pstNavBlock;             // 0x40000
    GAO_st_Deflector* m_pstDeflector;           // 0x40
    GAO_st_EnvironmentHolder* m_pstEnvironment; // 0x100000
    GAO_st_GameObject** m_ppLightObjects;       // read with the light
    u16 m_uwLightObjectCount;
    REN_st_Camera* m_pstCamera;                 // 0x4000000
};

// Allocation size of the bounds record for the form that the identity bits
// name: 28, 52 or 128 bytes, 0 without bounds.
inline u32 GAO_fn_ulBoundsSize(u32 ulFlags)
{
    if (ulFlags & GAO_C_ulOrientedBounds)
        return sizeof(COL_st_ObjectBounds);
    if (ulFlags & GAO_C_ulLocalBounds)
        return offsetof(COL_st_ObjectBounds, m_stOriented);
    if (ulFlags & GAO_C_ulBounds)
        return offsetof(COL_st_ObjectBounds, m_stLocalBox);
    return 0;
}
static_assert(offsetof(COL_st_ObjectBounds, m_stLocalBox) == 28 && offsetof(COL_st_ObjectBounds, m_stOriented) == 52 &&
              sizeof(COL_st_ObjectBounds) == 128);

// ---------------------------------------------------------------------------
// Placement access.

inline bool GAO_fn_bHasMatrix(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ulIdentityFlags & (GAO_C_ulPlacement | GAO_C_ulMatrix)) == (GAO_C_ulPlacement | GAO_C_ulMatrix);
}

// The matrix of a matrix-form object, else null.
inline MTH_st_Matrix* GAO_fn_pstGetMatrix(const GAO_st_GameObject* pObject)
{
    return GAO_fn_bHasMatrix(pObject) ? &static_cast<GAO_st_MatrixPlacement*>(pObject->m_pPlacement)->m_stMatrix
                                      : nullptr;
}

