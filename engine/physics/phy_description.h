#pragma once
// Physics descriptions and the dynamics blocks of game objects.
//
// A description (resource type 16659, inline object data, or built from an
// object's zones) says what an object is made of: configurations of body,
// shape and joint entries. It is shared and reference counted (u16 first).
// A physics component (kind 0) pairs one reference to it with the instances
// made from its current configuration; a light block (kind 1) holds one
// reference to a link record (resource type 16581). Both live in the object's
// dynamics pointer (identity 0x80), told apart by their first byte.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct COL_st_Zone;
struct GAO_st_GameObject;


constexpr u16 PHY_C_uwTypeDescription = 16659;
constexpr u16 PHY_C_uwTypeLinkRecord = 16581;

// Body entry (PHY_st_BodyEntry): wor_module_records.h, where the zone code
// that places bodies reads it.

// Shape entry, 12 bytes.
constexpr u8 PHY_C_ucTerrainBody = 253;
struct PHY_st_ShapeEntry {
    u8 m_ucBody;       // not below the body count: static; 253 terrain patch
    u8 m_ucFlags;      // bit 0 zone set (else zone list); bit 1 to the record; bit 7 engine-made
    u8 m_ucZone;
    u8 m_ucBone;       // 255 none
    f32 m_fDensity;
    u8 m_ucGroup;
    u8 m_aucCarried[3];
};
static_assert(sizeof(PHY_st_ShapeEntry) == 12);

// Joint entry, 100 bytes; halves are IEEE half floats.
struct PHY_st_JointEntry {
    u8 m_ucType;
    u8 m_ucBodyA;
    u8 m_ucBodyB;
    u8 m_ucBone;
    u16 m_auwLower[3];
    u16 m_auwUpper[3];
    f32 m_afAxis1[3];
    f32 m_afAxis2[3];
    f32 m_afAxis3[3];
    f32 m_afAnchor[3];
    f32 m_afSpringTarget[3];
    u16 m_uwSpringA;
    u16 m_uwSpringB;
    f32 m_afDamperSaturation[3];
    u16 m_uwDamperA;
    u16 m_uwDamperB;
    u16 m_uwBreakForce;
    u16 m_uwBreakTorque;
};
static_assert(sizeof(PHY_st_JointEntry) == 100);

struct PHY_st_Configuration {
    u8 m_ucBodyCount;
    u8 m_ucShapeCount;
    u8 m_ucJointCount;
    u8 m_ucFlags;
    PHY_st_BodyEntry* m_pstBodies;
    PHY_st_ShapeEntry* m_pstShapes;
    PHY_st_JointEntry* m_pstJoints;
};

struct PHY_st_Description {
    u16 m_uwRefCount;
    u8 m_ucConfigurationCount;
    u8 m_ucSpare;
    PHY_st_Configuration* m_pstConfigurations;  // null when the count is 0
};

// Link record (type 16581): 20, 28, 36 or 44 bytes by kind as stored.
struct PHY_st_LinkRecord {
    u16 m_uwRefCount;
    u8 m_ucKind;  // 0 to 3; 255 before it is read
    u8 m_ucZero;
    // Kept as stored (-1 by default); no link step reads the two words or
    // the second half value.
    u32 m_ulWordA;
    u32 m_ulWordB;
    u16 m_uwValueA;  // IEEE half
    u16 m_uwValueB;
    void* m_pReference;  // a loaded resource, null when none
    f32 m_afValues[6];   // by kind: 0, 2, 4 or 6 of them
};

// UFloat16: exponent - 96 in bits 10-15, the top ten mantissa bits below.
f32 PHY_fn_fUFloat16ToFloat(u16 uwCode);

// ---- descriptions
PHY_st_Description* PHY_fn_pNewDescription(u8 ucCount);
// Sets the counts, clears the flags and gives the three arrays their defaults.
// False when an array could not be had (the configuration is then empty).
bool PHY_fn_vInitConfiguration(u8 ucBodies, PHY_st_Configuration* pstConfiguration, u8 ucShapes, u8 ucJoints);
void PHY_fn_vInitBodyEntry(PHY_st_BodyEntry* pstEntry);
void PHY_fn_vInitJointEntry(PHY_st_JointEntry* pstEntry);
// Inserts a default shape entry at the front.
bool PHY_fn_vAddShapeEntry(PHY_st_Configuration* pstConfiguration);
void PHY_fn_vFreeConfigurations(PHY_st_Description* pstDescription);
// One reference less; at zero the loader forgets it (unless it is the default
// description) and it is freed.
void PHY_fn_vReleaseDescription(PHY_st_Description* pstDescription);
// One more holder; false when its count is full, the holder then going
// without it.
bool PHY_fn_bHoldDescription(PHY_st_Description* pstDescription);
bool PHY_fn_bHoldLinkRecord(PHY_st_LinkRecord* pstRecord);
// Null when the object gives no shape.
PHY_st_Description* PHY_fn_pBuildDescriptionFromZones(const GAO_st_GameObject* pObject);
// One configuration with one terrain-patch shape entry for the patch key.
bool PHY_fn_lSetTerrainDescription(PHY_st_Description* pstDescription, u8 ucPatchKey);
// The module's default description (null before the module made it).
PHY_st_Description* PHY_fn_pstGetDefaultDescription();
void PHY_fn_vMakeDefaultDescription();
void PHY_fn_vReleaseDefaultDescription();

// ---- readers (the load buffer at its cursor)
// One description; null when the bytes are short or a count is inconsistent.
PHY_st_Description* PHY_fn_pReadDescription(LOA_st_LoadBuffer* pBuffer);
// A configuration header and its entries.
bool PHY_fn_vReadConfiguration(LOA_st_LoadBuffer* pBuffer, PHY_st_Configuration* pstConfiguration);
void PHY_fn_vReadBodyEntry(LOA_st_LoadBuffer* pBuffer, PHY_st_BodyEntry* pstEntry);
void PHY_fn_vReadShapeEntry(LOA_st_LoadBuffer* pBuffer, PHY_st_ShapeEntry* pstEntry);
void PHY_fn_vReadJointEntry(LOA_st_LoadBuffer* pBuffer, PHY_st_JointEntry* pstEntry);

// The engine foundation's readers know three of these by other names.
inline void PHY_fn_vReadLinkEntry(LOA_st_LoadBuffer* pBuffer, PHY_st_ShapeEntry* pstEntry)
{
    PHY_fn_vReadShapeEntry(pBuffer, pstEntry);
}
inline void PHY_fn_vReadLimitEntry(LOA_st_LoadBuffer* pBuffer, PHY_st_JointEntry* pstEntry)
{
    PHY_fn_vReadJointEntry(pBuffer, pstEntry);
}

// ---- load callbacks
void* PHY_fn_pLoadDescription(s32 lIndex, void* pData, u32, u32);
void* PHY_fn_pLoadLinkRecord(s32 lIndex, void* pData, u32, u32);
// The common part of a link record and its reference.
bool PHY_fn_bReadLinkRecord(LOA_st_LoadBuffer* pBuffer, PHY_st_LinkRecord* pstRecord);
void PHY_fn_vReleaseLinkRecord(PHY_st_LinkRecord* pstRecord);
void PHY_fn_vRegisterDescriptionTypes();

// ---- dynamics blocks
void PHY_fn_vInitInstances(PHY_st_Instances* pstInstances);
PHY_st_Component* PHY_fn_pNewComponent(PHY_st_Description* pstDescription);
// A kinematic dynamics record built from the object's zones (object
// activation); null when none.
PHY_st_Component* PHY_fn_pstNewZoneDynamics(GAO_st_GameObject* pObject);
// A component for an object being loaded: by reference the key's description
// is acquired into the component, else one is read at the load position.
PHY_st_Component* PHY_fn_pstNewLoadedRecord(BIG_Key ulKey, void* pData, bool bByReference);
PHY_st_LightBlock* PHY_fn_pNewLightBlock(BIG_Key ulKey, void* pData);
// The dynamics block named by the next reference of the entry being loaded:
// a light block for a link record, a component for a description, else none.
PHY_st_Component* PHY_fn_pReadDynamicsReference(void* pData);
inline PHY_st_Component* PHY_fn_pResolveDescriptionRef(void* pData) { return PHY_fn_pReadDynamicsReference(pData); }

// Zone i of the object's zone list; null when the object has no zone list or
// no zone there.
const COL_st_Zone* PHY_fn_pstZoneListZone(const GAO_st_GameObject* pObject, u32 ulIndex);
