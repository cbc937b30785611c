/*
 * Builds, reads, shares and frees physics descriptions, each a counted record owning an array of
 * configurations that in turn own body, shape and joint arrays. A description comes from the load
 * buffer, from an object's collision zones, or from the built-in default. It starts with a count
 * of 0; a component then takes a hold, and the release that leaves the count at 0 frees the whole
 * tree. Link records follow the same counting. The component makers near the end tie a description
 * or a link record to the block an object carries, and the loaders work on the entry currently
 * open in the shared load buffer.
 */
#include "engine/physics/phy_description.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/world/gao_identity.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <bit>
#include <cfloat>
#include <cstring>

// Returns null for a missing object, an object without a zone list, a place past the end, and also
// for an empty item inside the list. Loops over the list therefore have to test each result
// instead of stopping at the first null.
const COL_st_Zone* PHY_fn_pstZoneListZone(const GAO_st_GameObject* o, u32 i)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulZoneList) || !o->m_pstExtended || !o->m_pstExtended->m_pstZoneList)
        return nullptr;
    const COL_st_ZoneList* l = o->m_pstExtended->m_pstZoneList;
    return i < l->m_uwZoneCount && l->m_ppZones ? static_cast<const COL_st_Zone*>(l->m_ppZones[i]) : nullptr;
}

namespace {

// Holds one counted reference from the moment the default is made. The release that frees the
// default sets this back to null, so it never points at freed memory.
PHY_st_Description* s_pstDefault = nullptr;

// These defaults matter to loading too: a stored shape without flag bit 7 carries no density,
// group or carried bytes, so the values set here are the ones it keeps. Flag bit 0 starts clear,
// which makes m_ucZone a place in the zone list and not in the zone set.
void InitShapeEntry(PHY_st_ShapeEntry* p)
{
    p->m_ucBody = 0;
    p->m_ucFlags = 0x82;
    p->m_ucZone = 0;
    p->m_ucBone = 255;
    p->m_fDensity = 1.0f;
    p->m_ucGroup = 3;
    p->m_aucCarried[0] = p->m_aucCarried[1] = p->m_aucCarried[2] = 0;
}

// Also runs after a partly failed allocation, when some of the pointers are still null. Pointers
// and counts are cleared together, so a second call finds nothing left to free.
void FreeArrays(PHY_st_Configuration* c)
{
    ENG_fn_vAlignedFree16(c->m_pstBodies);
    ENG_fn_vAlignedFree16(c->m_pstShapes);
    ENG_fn_vAlignedFree16(c->m_pstJoints);
    c->m_pstBodies = nullptr;
    c->m_pstShapes = nullptr;
    c->m_pstJoints = nullptr;
    c->m_ucBodyCount = c->m_ucShapeCount = c->m_ucJointCount = 0;
    c->m_ucFlags &= ~1;
}

void FreeDescription(PHY_st_Description* d)
{
    PHY_fn_vFreeConfigurations(d);
    ENG_fn_vAlignedFree16(d);
}

// Packs floats as signed D3DX half floats, the format of the joint fields: 1000.0 becomes 0x63D0
// and -1000.0 becomes 0xE3D0. The body codes use a different, unsigned 16-bit format, decoded by
// PHY_fn_fUFloat16ToFloat; the two must not be mixed.
void Halves(u16* puwOut, const f32* pfIn, u32 n)
{
    D3DXFloat32To16Array(reinterpret_cast<D3DXFLOAT16*>(puwOut), pfIn, n);
}

const COL_st_Zone* ZoneListZone(const GAO_st_GameObject* o, u32 i) { return PHY_fn_pstZoneListZone(o, i); }

// Reads the object without a null test, so the caller checks it first. The conditions match those
// of PHY_fn_pstZoneListZone, and the count includes empty items.
u32 ZoneListCount(const GAO_st_GameObject* o)
{
    if (!(o->m_ulIdentityFlags & GAO_C_ulZoneList) || !o->m_pstExtended || !o->m_pstExtended->m_pstZoneList)
        return 0;
    return o->m_pstExtended->m_pstZoneList->m_uwZoneCount;
}

u8 ZoneBone(const COL_st_Zone* z) { return COL_fn_ucZoneBone(z); }

bool SpecialKind(u8 k) { return (k >= 224 && k <= 226) || (k >= 228 && k <= 230) || k == 232; }

// Inserts one empty configuration at the front.
PHY_st_Configuration* InsertConfiguration(PHY_st_Description* d)
{
    const u32 n = d->m_ucConfigurationCount;
    if (n >= 255)
        return nullptr;
    // The count is a byte, hence the stop at 255. The old entries are copied one place up as plain
    // bytes, which hands their body, shape and joint arrays to the copies; only the old outer
    // block is freed, because freeing its arrays would leave the copies dangling. Pointers to
    // earlier configurations are invalid afterwards, and configuration 0 becomes 1.
    auto* p = ENG_fn_pNewZeroed16<PHY_st_Configuration>(n + 1);
    if (!p)
        return nullptr;
    if (n)
        std::memcpy(static_cast<void*>(p + 1), d->m_pstConfigurations, n * sizeof(PHY_st_Configuration));
    ENG_fn_vAlignedFree16(d->m_pstConfigurations);
    d->m_pstConfigurations = p;
    d->m_ucConfigurationCount = static_cast<u8>(n + 1);
    return p;
}

// Drops the key manager's entry for a description about to be freed, so that its key no longer
// leads to the old memory. A description that was built rather than loaded has no index, and the
// false result is harmless to the caller.
bool TakeKeyedDescription(PHY_st_Description* d)
{
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    if (!km)
        return false;
    const s32 lIndex = km->lObjectToIndex(d);
    return lIndex >= 0 && km->bForgetIndex(lIndex);
}

}  // namespace

// ---------------------------------------------------------------- UFloat16
f32 PHY_fn_fUFloat16ToFloat(u16 uwCode)
{
    if (uwCode == 0)
        return 0.0f;
    // The code has no sign, a 6-bit exponent and a 10-bit mantissa. Shifting by 13 lines the
    // mantissa up with that of a 32-bit float, and adding 96 to the exponent restores the bias.
    // For 0x9640 the shift gives 0x12C80000 and the sum 0x42C80000, which is 100.0. Code 0 needs
    // its own case because the formula would turn it into 2 to the power -31.
    return std::bit_cast<f32>((static_cast<u32>(uwCode) << 13) + (96u << 23));
}

// ---------------------------------------------------------------- descriptions
PHY_st_Description* PHY_fn_pNewDescription(u8 ucCount)
{
    auto* d = ENG_fn_pNewZeroed16<PHY_st_Description>();
    if (!d)
        return nullptr;
    if (ucCount) {
        d->m_pstConfigurations = ENG_fn_pNewZeroed16<PHY_st_Configuration>(ucCount);
        if (!d->m_pstConfigurations) {
            ENG_fn_vAlignedFree16(d);
            return nullptr;
        }
    }
    d->m_ucConfigurationCount = ucCount;
    return d;
}

void PHY_fn_vInitBodyEntry(PHY_st_BodyEntry* p)
{
    std::memset(p, 0, sizeof *p);
    p->m_ucFlags = 0x81;
    p->m_auwCodes[0] = 0x9640;  // 100.0
    p->m_auwCodes[1] = 0xFFFF;  // no limit
    p->m_auwCodes[2] = 0x70CC;  // 0.15
    p->m_auwCodes[3] = 0x70CC;
    p->m_auwCodes[4] = 0;
}

void PHY_fn_vInitJointEntry(PHY_st_JointEntry* p)
{
    std::memset(p, 0, sizeof *p);
    const f32 afLower[3] = {-1000.0f, -1000.0f, -1000.0f};
    const f32 afUpper[3] = {1000.0f, 1000.0f, 1000.0f};
    Halves(p->m_auwLower, afLower, 3);
    Halves(p->m_auwUpper, afUpper, 3);
    // The three axes form a perpendicular set, the third being the cross product of the first two:
    // (0,0,1) x (0,1,0) = (-1,0,0).
    p->m_afAxis1[2] = 1.0f;
    p->m_afAxis2[1] = 1.0f;
    p->m_afAxis3[0] = -1.0f;
    const f32 afZero[4] = {0, 0, 0, 0};
    Halves(&p->m_uwSpringA, afZero, 1);
    Halves(&p->m_uwSpringB, afZero, 1);
    Halves(&p->m_uwDamperA, afZero, 1);
    Halves(&p->m_uwDamperB, afZero, 1);
    // FLT_MAX becomes half infinity, which reads back as no breaking limit.
    const f32 afBreak[2] = {FLT_MAX, FLT_MAX};
    u16 auw[2];
    Halves(auw, afBreak, 2);
    p->m_uwBreakForce = auw[0];
    p->m_uwBreakTorque = auw[1];
}

// Overwrites the array pointers without freeing what they held, so the configuration must be
// empty. The counts are written only once the needed arrays exist; a null array is a failure only
// when its count is not 0. On failure the configuration is left with no arrays and zero counts.
bool PHY_fn_vInitConfiguration(u8 ucBodies, PHY_st_Configuration* c, u8 ucShapes, u8 ucJoints)
{
    c->m_ucFlags = 0;
    c->m_pstBodies = ENG_fn_pNewZeroed16<PHY_st_BodyEntry>(ucBodies);
    c->m_pstShapes = ENG_fn_pNewZeroed16<PHY_st_ShapeEntry>(ucShapes);
    c->m_pstJoints = ENG_fn_pNewZeroed16<PHY_st_JointEntry>(ucJoints);
    if ((ucBodies && !c->m_pstBodies) || (ucShapes && !c->m_pstShapes) || (ucJoints && !c->m_pstJoints)) {
        FreeArrays(c);
        return false;
    }
    c->m_ucBodyCount = ucBodies;
    c->m_ucShapeCount = ucShapes;
    c->m_ucJointCount = ucJoints;
    for (u32 i = 0; i < ucBodies; ++i)
        PHY_fn_vInitBodyEntry(&c->m_pstBodies[i]);
    for (u32 i = 0; i < ucShapes; ++i)
        InitShapeEntry(&c->m_pstShapes[i]);
    for (u32 i = 0; i < ucJoints; ++i)
        PHY_fn_vInitJointEntry(&c->m_pstJoints[i]);
    return true;
}

// The new entry goes in at index 0 and the existing ones move up by one, into a new block. Indices
// and pointers to shapes taken before the call no longer hold. On failure the old array is
// untouched.
bool PHY_fn_vAddShapeEntry(PHY_st_Configuration* c)
{
    const u32 n = c->m_ucShapeCount;
    if (n >= 255)
        return false;
    auto* p = ENG_fn_pNewZeroed16<PHY_st_ShapeEntry>(n + 1);
    if (!p)
        return false;
    if (n)
        std::memcpy(p + 1, c->m_pstShapes, n * sizeof(PHY_st_ShapeEntry));
    InitShapeEntry(p);
    ENG_fn_vAlignedFree16(c->m_pstShapes);
    c->m_pstShapes = p;
    c->m_ucShapeCount = static_cast<u8>(n + 1);
    return true;
}

// Empties the description but keeps the record and its reference count, so that holders keep a
// valid pointer while it is refilled, as PHY_fn_lSetTerrainDescription does.
void PHY_fn_vFreeConfigurations(PHY_st_Description* d)
{
    if (!d)
        return;
    for (u32 i = 0; i < d->m_ucConfigurationCount; ++i)
        FreeArrays(&d->m_pstConfigurations[i]);
    ENG_fn_vAlignedFree16(d->m_pstConfigurations);
    d->m_pstConfigurations = nullptr;
    d->m_ucConfigurationCount = 0;
}

bool PHY_fn_bHoldDescription(PHY_st_Description* d)
{
    static ENG_st_HolderKind s_stKind("PHY: description");
    return d && ENG_fn_bTakeHolder(&d->m_uwRefCount, &s_stKind);
}

bool PHY_fn_bHoldLinkRecord(PHY_st_LinkRecord* r)
{
    static ENG_st_HolderKind s_stKind("PHY: link record");
    return r && ENG_fn_bTakeHolder(&r->m_uwRefCount, &s_stKind);
}

// A count that is already 0 is not decremented, which would wrap it; the description is simply
// freed. That lets a newly built description nobody holds yet be dropped through this same call.
// The default has no key, so it clears its static pointer instead of going to the key manager.
void PHY_fn_vReleaseDescription(PHY_st_Description* d)
{
    if (!d)
        return;
    if (d->m_uwRefCount > 0)
        --d->m_uwRefCount;
    if (d->m_uwRefCount > 0)
        return;
    if (d == s_pstDefault)
        s_pstDefault = nullptr;
    else
        TakeKeyedDescription(d);
    FreeDescription(d);
}

// Replaces whatever the description held with one configuration of one shape and no bodies, where
// m_ucZone carries the patch key instead of a zone place. The old configurations go first, so they
// are lost even when the call fails.
bool PHY_fn_lSetTerrainDescription(PHY_st_Description* d, u8 ucPatchKey)
{
    if (!d)
        return false;
    PHY_fn_vFreeConfigurations(d);
    PHY_st_Configuration* c = InsertConfiguration(d);
    if (!c || !PHY_fn_vInitConfiguration(0, c, 1, 0))
        return false;
    c->m_pstShapes[0].m_ucBody = PHY_C_ucTerrainBody;
    c->m_pstShapes[0].m_ucFlags &= ~1;
    c->m_pstShapes[0].m_ucZone = ucPatchKey;
    return true;
}

// Returns a description with a count of 0, or null when no zone qualifies, there are too many
// shapes or memory runs out. Kinds accepted by SpecialKind use their trigger zones alone; other
// kinds combine zone-set meshes with the solid zones of the zone list. Both paths count first,
// allocate exactly that many shapes, then fill them.
PHY_st_Description* PHY_fn_pBuildDescriptionFromZones(const GAO_st_GameObject* o)
{
    if (!o)
        return nullptr;
    PHY_st_Description* d = PHY_fn_pNewDescription(0);
    if (!d)
        return nullptr;
    PHY_fn_vFreeConfigurations(d);
    const u32 ulListCount = ZoneListCount(o);
    if (SpecialKind(o->m_ucKind)) {
        // Only the zone-list zones that are triggers count.
        u32 ulCount = 0;
        bool bBoneBound = false;
        for (u32 j = 0; j < ulListCount; ++j)
            if (const COL_st_Zone* z = ZoneListZone(o, j); z && (z->m_uwFlags & 0x20)) {
                ++ulCount;
                bBoneBound |= (z->m_uwFlags & COL_C_uwZoneOnBone) != 0;
            }
        PHY_st_Configuration* c = ulCount && ulCount < 256 ? InsertConfiguration(d) : nullptr;
        if (!c || !PHY_fn_vInitConfiguration(bBoneBound ? 1 : 0, c, static_cast<u8>(ulCount), 0)) {
            FreeDescription(d);
            return nullptr;
        }
        // This loop must skip exactly what the counting loop skipped, since s runs through an
        // array sized by that count. One bone-bound trigger is enough to give the configuration a
        // body, and then each shape uses body 0; otherwise there is no body entry and the shapes
        // carry 255. Only the zones on a bone record a bone.
        u32 s = 0;
        for (u32 j = 0; j < ulListCount; ++j) {
            const COL_st_Zone* z = ZoneListZone(o, j);
            if (!z || !(z->m_uwFlags & 0x20))
                continue;
            PHY_st_ShapeEntry& e = c->m_pstShapes[s++];
            e.m_ucBody = bBoneBound ? 0 : 255;
            e.m_ucFlags &= ~1;
            e.m_ucZone = static_cast<u8>(j);
            if (z->m_uwFlags & COL_C_uwZoneOnBone)
                e.m_ucBone = ZoneBone(z);
        }
        return d;
    }

    // A zone-set shape names its mesh by the mesh's place in the list, which
    // every reader of a hit's zone (codes, decals, sound areas, obstacles)
    // takes as the list place: an empty item before a mesh must not shift it.
    // Place 255 is the shape records' "no zone-set mesh", so a mesh there or
    // further cannot be named.
    const u32 ulPlaces = GAO_fn_ulZoneSetMeshCount(o);
    // Counts the meshes present, while k keeps counting places. A list with meshes at places 0 and
    // 2 and an empty item at 1 gives two shapes, whose m_ucZone values are 0 and 2.
    u32 i = 0;
    for (u32 k = 0; k < ulPlaces; ++k) {
        if (!GAO_fn_pstGetZoneSetMesh(o, k))
            continue;
        if (k >= 255) {
            Trov::LogF(Trov::LogError,
                       "PHY: object 0x%08X gets no physics: its zone set has a mesh at place %u of its list, past place "
                       "254, the last a shape can name\n",
                       BIG_fn_lGetKeyOfObject(o), k);
            FreeDescription(d);
            return nullptr;
        }
        ++i;
    }
    u32 ulSum = 0;
    bool bBoneBound = false;
    for (u32 j = 0; j < ulListCount; ++j)
        if (const COL_st_Zone* z = ZoneListZone(o, j); z && (z->m_uwFlags & 0x10)) {
            ++ulSum;
            bBoneBound |= (z->m_uwFlags & COL_C_uwZoneOnBone) != 0;
        }
    // Shape counts are bytes, so 200 meshes with 60 solid zones, 260 in total, is refused with a
    // message. An object with neither is refused silently below, having nothing to build from.
    if (i + ulSum > 255)
        Trov::LogF(Trov::LogError,
                   "PHY: object 0x%08X gets no physics: its %u zone-set meshes and %u solid zones are more than the "
                   "255 shapes of a configuration\n",
                   BIG_fn_lGetKeyOfObject(o), i, ulSum);
    if (i + ulSum == 0 || i + ulSum > 255) {
        FreeDescription(d);
        return nullptr;
    }
    PHY_st_Configuration* c = InsertConfiguration(d);
    if (!c || !PHY_fn_vInitConfiguration(bBoneBound ? 1 : 0, c, static_cast<u8>(i + ulSum), 0)) {
        FreeDescription(d);
        return nullptr;
    }
    const u8 ucBody = bBoneBound ? 0 : 255;
    u32 s = 0;
    for (u32 k = 0; k < ulPlaces; ++k) {
        if (!GAO_fn_pstGetZoneSetMesh(o, k))
            continue;
        PHY_st_ShapeEntry& e = c->m_pstShapes[s++];
        e.m_ucBody = ucBody;
        // 0x83 is the default 0x82 plus bit 0, which tells readers that m_ucZone is a place in the
        // zone set. The zone-list shapes below leave bit 0 clear, so equal m_ucZone values in the
        // two groups mean different things.
        e.m_ucFlags = 0x83;
        e.m_ucZone = static_cast<u8>(k);
    }
    for (u32 j = 0; j < ulListCount; ++j) {
        const COL_st_Zone* z = ZoneListZone(o, j);
        if (!z || !(z->m_uwFlags & 0x10))
            continue;
        PHY_st_ShapeEntry& e = c->m_pstShapes[s++];
        e.m_ucBody = ucBody;
        e.m_ucFlags = 0x82;
        e.m_ucZone = static_cast<u8>(j);
        if (z->m_uwFlags & COL_C_uwZoneOnBone) {
            e.m_ucBone = ZoneBone(z);
            // A solid zone on a bone also loses bit 1, keeping only bit 7. The trigger shapes
            // built above keep 0x82 even when they are on a bone.
            e.m_ucFlags = 0x80;
        }
    }
    return d;
}

PHY_st_Description* PHY_fn_pstGetDefaultDescription() { return s_pstDefault; }

// Does nothing when the default already exists. It is published in s_pstDefault only once
// complete, so a failed allocation leaves the pointer null and a later call can try again.
void PHY_fn_vMakeDefaultDescription()
{
    if (s_pstDefault)
        return;
    PHY_st_Description* d = PHY_fn_pNewDescription(1);
    if (!d)
        return;
    if (!PHY_fn_vInitConfiguration(0, &d->m_pstConfigurations[0], 0, 0) ||
        !PHY_fn_vAddShapeEntry(&d->m_pstConfigurations[0])) {
        FreeDescription(d);
        return;
    }
    // Bit 0: the shape comes from zone 0 of the zone set.
    d->m_pstConfigurations[0].m_pstShapes[0].m_ucFlags |= 1;
    d->m_uwRefCount = 1;
    s_pstDefault = d;
}

// Gives up the reference taken when the default was made. If components still hold it,
// s_pstDefault stays set and the last of their releases clears it.
void PHY_fn_vReleaseDefaultDescription()
{
    if (s_pstDefault)
        PHY_fn_vReleaseDescription(s_pstDefault);
}

// ---------------------------------------------------------------- readers
void PHY_fn_vReadBodyEntry(LOA_st_LoadBuffer* b, PHY_st_BodyEntry* e)
{
    e->m_ucFlags = LOA_fn_ucReadByte(b);
    e->m_ucAttachIndex = LOA_fn_ucReadByte(b);
    e->m_ucPrevious = LOA_fn_ucReadByte(b);
    LOA_fn_ucReadByte(b);
    e->m_ucLinearDamping = LOA_fn_ucReadByte(b);
    e->m_ucAngularDamping = LOA_fn_ucReadByte(b);
    for (u16& uw : e->m_auwCodes)
        uw = LOA_fn_uwReadShort(b);
}

void PHY_fn_vReadShapeEntry(LOA_st_LoadBuffer* b, PHY_st_ShapeEntry* e)
{
    e->m_ucBody = LOA_fn_ucReadByte(b);
    e->m_ucFlags = LOA_fn_ucReadByte(b);
    e->m_ucZone = LOA_fn_ucReadByte(b);
    LOA_fn_ucReadByte(b);
    // The bone is stored as a 32-bit word of which the low byte is kept: 0xFFFFFFFF becomes 255,
    // the same value InitShapeEntry gives a shape without a bone.
    e->m_ucBone = static_cast<u8>(LOA_fn_ulReadInt(b));
    LOA_fn_ulReadInt(b);
    // The entry takes 12 bytes without bit 7 and 20 with it. Without it the fields below keep
    // their earlier values, so the entry must have been through InitShapeEntry before it is read.
    if (e->m_ucFlags & 0x80) {
        e->m_fDensity = LOA_fn_fReadFloat(b);
        e->m_ucGroup = LOA_fn_ucReadByte(b);
        for (u8& uc : e->m_aucCarried)
            uc = LOA_fn_ucReadByte(b);
    }
}

void PHY_fn_vReadJointEntry(LOA_st_LoadBuffer* b, PHY_st_JointEntry* e)
{
    e->m_ucType = LOA_fn_ucReadByte(b);
    e->m_ucBodyA = LOA_fn_ucReadByte(b);
    e->m_ucBodyB = LOA_fn_ucReadByte(b);
    e->m_ucBone = LOA_fn_ucReadByte(b);
    for (u16& uw : e->m_auwLower)
        uw = LOA_fn_uwReadShort(b);
    for (u16& uw : e->m_auwUpper)
        uw = LOA_fn_uwReadShort(b);
    for (f32* pf : {e->m_afAxis1, e->m_afAxis2, e->m_afAxis3, e->m_afAnchor, e->m_afSpringTarget})
        for (int k = 0; k < 3; ++k)
            pf[k] = LOA_fn_fReadFloat(b);
    e->m_uwSpringA = LOA_fn_uwReadShort(b);
    e->m_uwSpringB = LOA_fn_uwReadShort(b);
    for (f32& f : e->m_afDamperSaturation)
        f = LOA_fn_fReadFloat(b);
    e->m_uwDamperA = LOA_fn_uwReadShort(b);
    e->m_uwDamperB = LOA_fn_uwReadShort(b);
    e->m_uwBreakForce = LOA_fn_uwReadShort(b);
    e->m_uwBreakTorque = LOA_fn_uwReadShort(b);
}

bool PHY_fn_vReadConfiguration(LOA_st_LoadBuffer* b, PHY_st_Configuration* c)
{
    const u8 ucBodies = LOA_fn_ucReadByte(b);
    const u8 ucShapes = LOA_fn_ucReadByte(b);
    const u8 ucJoints = LOA_fn_ucReadByte(b);
    const u8 ucFlags = LOA_fn_ucReadByte(b);
    // Every entry has at least its short size: a header whose counts cannot
    // fit what remains is refused before anything is allocated.
    const u64 ullLeast = u64(ucBodies) * 16 + u64(ucShapes) * 12 + u64(ucJoints) * 100;
    // Two bodies, three shapes and one joint need at least 2*16 + 3*12 + 100 = 168 bytes. This is
    // a lower bound, since a shape with flag bit 7 takes 8 bytes more, so the overrun test after
    // the entries is still needed.
    if (LOA_fn_bIsOverrun(b) || ullLeast > LOA_fn_ulRemaining(b))
        return false;
    if (!PHY_fn_vInitConfiguration(ucBodies, c, ucShapes, ucJoints))
        return false;
    c->m_ucFlags = ucFlags & 1;
    for (u32 i = 0; i < ucBodies; ++i)
        PHY_fn_vReadBodyEntry(b, &c->m_pstBodies[i]);
    for (u32 i = 0; i < ucShapes; ++i)
        PHY_fn_vReadShapeEntry(b, &c->m_pstShapes[i]);
    for (u32 i = 0; i < ucJoints; ++i)
        PHY_fn_vReadJointEntry(b, &c->m_pstJoints[i]);
    if (LOA_fn_bIsOverrun(b)) {
        FreeArrays(c);
        return false;
    }
    return true;
}

PHY_st_Description* PHY_fn_pReadDescription(LOA_st_LoadBuffer* b)
{
    const u8 ucCount = LOA_fn_ucReadByte(b);
    // Each configuration starts with a 4-byte header, which gives the least size for the stated
    // count. A count of 0 is accepted and yields an empty description.
    if (LOA_fn_bIsOverrun(b) || u64(ucCount) * 4 > LOA_fn_ulRemaining(b))
        return nullptr;
    PHY_st_Description* d = PHY_fn_pNewDescription(ucCount);
    if (!d)
        return nullptr;
    for (u32 i = 0; i < ucCount; ++i)
        if (!PHY_fn_vReadConfiguration(b, &d->m_pstConfigurations[i])) {
            // Works for a half-read description: configurations not reached yet are still zeroed,
            // and the one that failed has no arrays left.
            FreeDescription(d);
            return nullptr;
        }
    return d;
}

// ---------------------------------------------------------------- loaders
void* PHY_fn_pLoadDescription(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex)) {
        LOA_fn_vReportRefusedEntry(lIndex, PHY_C_uwTypeDescription, "its entry has no bytes");
        return nullptr;
    }
    PHY_st_Description* d = PHY_fn_pReadDescription(BIG_fn_pGetLoadBuffer());
    if (!d)
        LOA_fn_vReportDamagedEntry(lIndex, PHY_C_uwTypeDescription);
    return d;
}

// Returns false only when the 12 bytes of fixed data run out; a record without a reference is
// still a success. The loader is given the address of m_pReference, so the record must stay where
// it is until the request is done.
bool PHY_fn_bReadLinkRecord(LOA_st_LoadBuffer* b, PHY_st_LinkRecord* r)
{
    r->m_ulWordA = LOA_fn_ulReadInt(b);
    r->m_ulWordB = LOA_fn_ulReadInt(b);
    r->m_uwValueA = LOA_fn_uwReadShort(b);
    r->m_uwValueB = LOA_fn_uwReadShort(b);
    if (LOA_fn_bIsOverrun(b))
        return false;
    // The reference comes from the entry's reference table, not the data.
    const BIG_Key ulKey = LOA_fn_ulReadReference(b);
    if (ulKey == BIG_C_ulNoKey || ulKey == 0)
        return true;
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    if (poLoader)
        poLoader->bLoadIndex(BIG_fn_lKeyToIndex(ulKey), 1, nullptr, &r->m_pReference);
    return true;
}

void* PHY_fn_pLoadLinkRecord(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex)) {
        LOA_fn_vReportRefusedEntry(lIndex, PHY_C_uwTypeLinkRecord, "its entry has no bytes");
        return nullptr;
    }
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    const u8 ucKind = LOA_fn_ucReadByte(b);
    // Kind k carries 2*k floats, and kinds above 3 are refused. A record of kind 2 is therefore 1
    // + 12 + 4*4 = 29 bytes long.
    static constexpr u32 kFloats[4] = {0, 2, 4, 6};
    // The whole record is checked before its reference is requested: a
    // request in flight writes into the record, which must then be kept.
    if (LOA_fn_bIsOverrun(b) || ucKind > 3 || LOA_fn_ulRemaining(b) < 12 + 4 * kFloats[ucKind]) {
        LOA_fn_vReportDamagedEntry(lIndex, PHY_C_uwTypeLinkRecord);
        return nullptr;
    }
    auto* r = ENG_fn_pNewZeroed16<PHY_st_LinkRecord>();
    if (!r) {
        LOA_fn_vReportRefusedEntry(lIndex, PHY_C_uwTypeLinkRecord, "no memory for the record");
        return nullptr;
    }
    r->m_ulWordA = r->m_ulWordB = 0xFFFFFFFFu;
    r->m_ucKind = ucKind;
    // The floats lie behind the 12 fixed bytes, but are read first so that the reference request
    // comes last. For kind 1, counted from the start of the entry, the cursor goes from 1 to 13,
    // reads to 21, returns to 1 and ends at 13 after PHY_fn_bReadLinkRecord. Its result can be
    // ignored because the size check above already covered those bytes.
    const u32 ulCursor = b->m_ulCursor;
    b->m_ulCursor += 12;
    for (u32 i = 0; i < kFloats[ucKind]; ++i)
        r->m_afValues[i] = LOA_fn_fReadFloat(b);
    b->m_ulCursor = ulCursor;
    PHY_fn_bReadLinkRecord(b, r);
    return r;
}

void PHY_fn_vReleaseLinkRecord(PHY_st_LinkRecord* r)
{
    if (!r)
        return;
    if (r->m_uwRefCount > 0)
        --r->m_uwRefCount;
    if (r->m_uwRefCount > 0)
        return;
    // The key manager must drop the record before its memory goes, or its key would still lead to
    // the freed block.
    BIG_fn_bForgetObject(r);
    ENG_fn_vAlignedFree16(r);
}

void PHY_fn_vRegisterDescriptionTypes()
{
    LOA_fn_lRegisterType(&PHY_fn_pLoadDescription, PHY_C_uwTypeDescription);
    LOA_fn_lRegisterType(&PHY_fn_pLoadLinkRecord, PHY_C_uwTypeLinkRecord);
}

// ---------------------------------------------------------------- dynamics blocks
void PHY_fn_vInitInstances(PHY_st_Instances* p)
{
    std::memset(p, 0, sizeof *p);
    p->m_ucPoseDirty = 1;
    p->m_stContacts.m_wLastMaterialKey = -1;
    p->m_pstTriggers = ENG_fn_pNewZeroed16<PHY_st_GrowList>();
}

namespace {
PHY_st_Component* NewBareComponent()
{
    auto* c = ENG_fn_pNewZeroed16<PHY_st_Component>();
    if (!c)
        return nullptr;
    c->m_ucKind = PHY_C_ucFullComponent;
    PHY_fn_vInitInstances(&c->m_stInstances);
    return c;
}
}  // namespace

// Takes its own hold on the description, and a null one gives a component without a description.
// When null is returned the description has not been held, so the caller still has to dispose of
// it.
PHY_st_Component* PHY_fn_pNewComponent(PHY_st_Description* d)
{
    PHY_st_Component* c = NewBareComponent();
    if (!c)
        return nullptr;
    // A description whose count is full is not held: the component goes without it.
    c->m_pstDescription = PHY_fn_bHoldDescription(d) ? d : nullptr;
    c->m_ucFlags = PHY_C_ucInstantiate;
    return c;
}

// By reference, the loader fills m_pstDescription through the address it is given; otherwise the
// description is read in place from the current load buffer and the component becomes its first
// holder. The component is returned even when its description could not be read, and unlike
// PHY_fn_pNewComponent it does not set PHY_C_ucInstantiate.
PHY_st_Component* PHY_fn_pstNewLoadedRecord(BIG_Key ulKey, void* pData, bool bByReference)
{
    PHY_st_Component* c = NewBareComponent();
    if (!c)
        return nullptr;
    if (bByReference) {
        LOA_fn_bAcquireKey(ulKey, reinterpret_cast<void**>(&c->m_pstDescription), pData, PHY_C_uwTypeDescription);
        return c;
    }
    c->m_pstDescription = PHY_fn_pReadDescription(BIG_fn_pGetLoadBuffer());
    if (c->m_pstDescription)
        c->m_pstDescription->m_uwRefCount = 1;
    return c;
}

PHY_st_LightBlock* PHY_fn_pNewLightBlock(BIG_Key ulKey, void*)
{
    auto* l = ENG_fn_pNewZeroed16<PHY_st_LightBlock>();
    if (!l)
        return nullptr;
    l->m_ucKind = PHY_C_ucLightBlock;
    l->m_fValue = 0.0f;
    const s32 lIndex = ulKey == BIG_C_ulNoKey ? -1 : BIG_fn_lKeyToIndex(ulKey);
    if (LOA_cl_Loader* poLoader = LOA_fn_pGetLoader())
        poLoader->bLoadIndex(lIndex, 1, nullptr, reinterpret_cast<void**>(&l->m_pstLink), PHY_C_uwTypeLinkRecord);
    return l;
}

PHY_st_Component* PHY_fn_pReadDynamicsReference(void* pData)
{
    const BIG_Key ulKey = LOA_fn_ulReadReference(BIG_fn_pGetLoadBuffer());
    if (ulKey == BIG_C_ulNoKey || ulKey == 0 || BIG_fn_lKeyToIndex(ulKey) < 0)
        return nullptr;
    switch (BIG_fn_uwGetKeyType(ulKey)) {
    // The light block travels under the component pointer type. Whoever receives the result must
    // look at m_ucKind before touching fields that only a full component has.
    case PHY_C_uwTypeLinkRecord: return reinterpret_cast<PHY_st_Component*>(PHY_fn_pNewLightBlock(ulKey, pData));
    case PHY_C_uwTypeDescription: return PHY_fn_pstNewLoadedRecord(ulKey, pData, true);
    default: return nullptr;
    }
}

PHY_st_Component* PHY_fn_pstNewZoneDynamics(GAO_st_GameObject* pObject)
{
    PHY_st_Description* d = PHY_fn_pBuildDescriptionFromZones(pObject);
    if (!d)
        return nullptr;
    PHY_st_Component* c = PHY_fn_pNewComponent(d);
    // The new description has a count of 0 until the component holds it. If there is no component,
    // this release frees it at once.
    if (!c)
        PHY_fn_vReleaseDescription(d);
    return c;
}
