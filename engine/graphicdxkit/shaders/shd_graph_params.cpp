// Node parameters: the lists of the classes that carry them, their binary
// records (read by the format version of the graph material that holds
// them), their text lines, and the reader of the editor's parameter text.
#include "engine/graphicdxkit/shaders/shd_graph_internal.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_number.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Describes node parameters by tables and moves their values between defaults, binary records,
// text lines and callers. SHD_fn_pstParamSet picks the set for a node type and
// SHD_fn_vSetParamDefaults attaches it to the values; the record, text and accessor functions then
// work through that attached set, so the defaults have to come first. Values are 32-bit words in
// table order, floats as their bit patterns, and a row's index is also the index callers use. Each
// text lookup searches its section from the start, so the order of the lines does not matter.
// Reads that fail leave the stored values as they were.
constexpr SHD_eParamKind F = SHD_eParam_Float;
constexpr SHD_eParamKind U = SHD_eParam_UInt;
constexpr SHD_eParamKind D = SHD_eParam_Int;
constexpr SHD_eParamKind S = SHD_eParam_Text;

// The row count is taken from the array type, so it follows the table when rows are added. The set
// keeps a pointer to the array, which must therefore outlive it; the tables here are static.
template <u32 N>
constexpr SHD_st_ParamSet Set(const SHD_st_ParamDef (&a)[N], SHD_eParamRecord eRecord = SHD_eRecord_Plain)
{
    return {a, N, eRecord};
}

// Row order is part of the file format: for plain sets it is the order of the words in the binary
// record, and it is also the index callers pass. Inserting or swapping rows changes the meaning of
// stored files.
constexpr SHD_st_ParamDef kColour[] = {
    {"fR", F, 1.0f, false}, {"fG", F, 1.0f, false}, {"fB", F, 1.0f, false},
    {"fA", F, 1.0f, false}, {"fI", F, 1.0f, false},
};
// The five floats must stay ahead of the texts, because the record code takes words 0 to 4 as the
// colour and the text blocks follow them. Rows 5 to 9 use text slots 0 to 4.
constexpr SHD_st_ParamDef kMaterialColour[] = {
    {"fR", F, 1.0f, false},           {"fG", F, 1.0f, false},           {"fB", F, 1.0f, false},
    {"fA", F, 1.0f, false},           {"fI", F, 1.0f, false},           {"m_NodeName", S, 0, false},
    {"m_apInputNames1", S, 0, false}, {"m_apInputNames2", S, 0, false}, {"m_apInputNames3", S, 0, false},
    {"m_apInputNames4", S, 0, false},
};
constexpr SHD_st_ParamDef kVector[] = {
    {"fX", F, 1.0f, false}, {"fY", F, 1.0f, false}, {"fZ", F, 1.0f, false}, {"fW", F, 1.0f, false}};
constexpr SHD_st_ParamDef kOffsetBumpExt[] = {
    {"fX", F, 0.1f, false}, {"fY", F, 0.1f, false}, {"fZ", F, 0.0f, false}, {"fW", F, 0.0f, false}};
constexpr SHD_st_ParamDef kDuDv[] = {
    {"fX", F, 0.15f, false}, {"fY", F, 0.15f, false}, {"fZ", F, 0.3f, false}, {"fW", F, 0.3f, false}};
// These names contain blanks, which the line reader removes. SameName allows for that when it
// looks them up.
constexpr SHD_st_ParamDef kPlatform[] = {
    {"PC - X", F, 1.0f, false},  {"PC - Y", F, 1.0f, false},  {"PC - Z", F, 1.0f, false},
    {"PC - W", F, 1.0f, false},  {"360 - X", F, 1.0f, false}, {"360 - Y", F, 1.0f, false},
    {"360 - Z", F, 1.0f, false}, {"360 - W", F, 1.0f, false}, {"PS3 - X", F, 1.0f, false},
    {"PS3 - Y", F, 1.0f, false}, {"PS3 - Z", F, 1.0f, false}, {"PS3 - W", F, 1.0f, false},
};
constexpr SHD_st_ParamDef kScroll[] = {{"m_fSpeedX", F, 0.0f, false},
                                       {"m_fSpeedY", F, 0.0f, false},
                                       {"m_fSpeedZ", F, 0.0f, false},
                                       {"m_fSpeedW", F, 0.0f, false}};
constexpr SHD_st_ParamDef kViewScroll[] = {{"m_fSpeedX", F, 200.0f, false},
                                           {"m_fSpeedY", F, 200.0f, false},
                                           {"m_fSpeedZ", F, 0.0f, false},
                                           {"m_fSpeedW", F, 0.0f, false}};
constexpr SHD_st_ParamDef kRotate[] = {
    {"m_fRotationSpeed", F, 0.0f, false}, {"m_fRotationOffsetu", F, 0.0f, false}, {"m_fRotationOffsetv", F, 0.0f, false}};
constexpr SHD_st_ParamDef kViewRotate[] = {
    {"m_fRotationSpeed", F, 0.2f, false}, {"m_fRotationOffsetu", F, 0.5f, false}, {"m_fRotationOffsetv", F, 0.5f, false}};
// The last member set to true limits the value to 0 to 15. The stage has to be the first row in
// all sets with the stage record, since the reader takes it from the start of the record.
constexpr SHD_st_ParamDef kStage[] = {{"m_uiTextureStage", U, 0, true}};
constexpr SHD_st_ParamDef kOffsetBump[] = {{"m_uiTextureStage", U, 0, true}, {"m_fIntensity", F, 0.1f, false}};
constexpr SHD_st_ParamDef kExtrusion[] = {
    {"m_uiTextureStage", U, 0, true}, {"m_fIntensity", F, 0.1f, false}, {"m_uiTextureStageReplacement", U, 0, true}};
constexpr SHD_st_ParamDef kRelief[] = {{"m_uiTextureStage", U, 0, true},
                                       {"m_fIntensityU", F, 0.01f, false},
                                       {"m_fIntensityV", F, 0.01f, false},
                                       {"m_iNbSteps", D, 3, false},
                                       {"m_iNbRecurse", D, 5, false}};
constexpr SHD_st_ParamDef kUVSource[] = {{"m_SourceUVChannel", U, 0, true}};
// Integer defaults sit in the same float member as the others and are converted when they are
// applied. Small whole numbers such as 219 pass through a float exactly.
constexpr SHD_st_ParamDef kSelector[] = {{"m_Range0", D, 219, false}, {"m_Range1", D, 220, false}};
constexpr SHD_st_ParamDef kSelectorSmooth[] = {
    {"m_Range0", D, 150, false}, {"m_Range1", D, 240, false}, {"m_RampSize", D, 20, false}};
constexpr SHD_st_ParamDef kOverLap[] = {
    {"fR", F, 0.0f, false}, {"fG", F, 0.0f, false}, {"fB", F, 0.0f, false}, {"fA", F, 0.0f, false}};
constexpr SHD_st_ParamDef kThreshold[] = {{"m_fThreshold", F, 0.5f, false}};
constexpr SHD_st_ParamDef kWet[] = {{"m_fMultiplier", F, 1.0f, false}};
constexpr SHD_st_ParamDef kRain[] = {{"m_uiBaseUVChannel", U, 0, true},
                                     {"m_uiNoiseTextureStage", U, 2, true},
                                     {"m_v2UVScale0", F, 1.0f, false},
                                     {"m_v2UVScale1", F, 1.0f, false}};
constexpr SHD_st_ParamDef kWave[] = {{"m_fFrequency", F, 1.0f, false}, {"m_fAmplitude", F, 1.0f, false}};
// Meaningful only once read; these are their values before.
constexpr SHD_st_ParamDef kFurLayer[] = {{"mf_AlphaMin", F, 0.0f, false}, {"mf_AlphaMax", F, 1.0f, false}};
constexpr SHD_st_ParamDef kBoxAnim[] = {{"m_fAnimTime", F, 2.0f, false},
                                        {"m_fDesync", F, 0.0f, false},
                                        {"m_iNbFrames", D, 16, false},
                                        {"m_iNbFramesX", D, 4, false},
                                        {"m_uiFlags", U, 0, false}};
// Older records hold only the first rows of this table: three, then four, then all six. A new row
// may go only at the end, or old records would fill the wrong fields.
constexpr SHD_st_ParamDef kFurDirection[] = {
    {"mf_GravityPower", F, 0.0f, false}, {"mf_DirectionStrenght", F, 1.0f, false}, {"mf_WindPower", F, 10.0f, false},
    {"mf_WindRandomness", F, 0.25f, false}, {"mf_WindSpeed", F, 1.0f, false},     {"mf_WindFurrow", F, 50.0f, false},
};
// The rows go vector by vector, which is the order of the text lines. The binary record goes
// component by component and is mapped through kSineOrder.
constexpr SHD_st_ParamDef kSine[] = {
    {"m_vPreMultiplier_1", F, 0.0f, false}, {"m_vPreMultiplier_2", F, 0.0f, false}, {"m_vPreMultiplier_3", F, 10.0f, false},
    {"m_vSpeeds_1", F, 0.0f, false},        {"m_vSpeeds_2", F, 0.0f, false},        {"m_vSpeeds_3", F, 1.0f, false},
    {"m_vAmplitudes_1", F, 0.0f, false},    {"m_vAmplitudes_2", F, 0.0f, false},    {"m_vAmplitudes_3", F, 1.0f, false},
};
constexpr SHD_st_ParamDef kParticleSine[] = {
    {"m_vPreMultiplier_1", F, 1.0f, false}, {"m_vPreMultiplier_2", F, 1.0f, false}, {"m_vPreMultiplier_3", F, 1.0f, false},
    {"m_vSpeeds_1", F, 0.5f, false},        {"m_vSpeeds_2", F, 0.5f, false},        {"m_vSpeeds_3", F, 0.5f, false},
    {"m_vAmplitudes_1", F, 1.0f, false},    {"m_vAmplitudes_2", F, 1.0f, false},    {"m_vAmplitudes_3", F, 1.0f, false},
};
// These rows serve the text lines and the size of the record only. No values are kept for them, so
// their defaults are not applied.
constexpr SHD_st_ParamDef kPointCollision[] = {
    {"m_Rmin", F, 0, false},          {"m_Rmax", F, 0, false},        {"m_attenuation", F, 0, false},
    {"m_amplitudeR", F, 0, false},    {"m_amplitudeZ", F, 0, false},  {"m_amplitudeTheta", F, 0, false},
    {"m_speedR", F, 0, false},        {"m_speedZ", F, 0, false},      {"m_speedTheta", F, 0, false},
    {"m_collisionScale", F, 0, false}, {"m_collisionRmin", F, 0, false}, {"m_collisionRmax", F, 0, false},
};
constexpr SHD_st_ParamDef kTreeCollision[] = {
    {"m_Rmin", F, 0, false},           {"m_Rmax", F, 0, false},           {"m_attenuation", F, 0, false},
    {"m_speedR", F, 0, false},         {"m_speedPhi", F, 0, false},       {"m_speedTheta", F, 0, false},
    {"m_amplitudeR", F, 0, false},     {"m_amplitudePhi", F, 0, false},   {"m_amplitudeTheta", F, 0, false},
    {"m_offsetX", F, 0, false},        {"m_offsetY", F, 0, false},        {"m_offsetZ", F, 0, false},
    {"m_branchesPhi", F, 0, false},    {"m_branchesTheta", F, 0, false},
};

constexpr SHD_st_ParamSet kSetColour = Set(kColour);
constexpr SHD_st_ParamSet kSetMaterialColour = Set(kMaterialColour, SHD_eRecord_MaterialColour);
constexpr SHD_st_ParamSet kSetVector = Set(kVector);
constexpr SHD_st_ParamSet kSetOffsetBumpExt = Set(kOffsetBumpExt);
constexpr SHD_st_ParamSet kSetDuDv = Set(kDuDv);
constexpr SHD_st_ParamSet kSetPlatform = Set(kPlatform);
constexpr SHD_st_ParamSet kSetScroll = Set(kScroll);
constexpr SHD_st_ParamSet kSetViewScroll = Set(kViewScroll);
constexpr SHD_st_ParamSet kSetRotate = Set(kRotate);
constexpr SHD_st_ParamSet kSetViewRotate = Set(kViewRotate);
constexpr SHD_st_ParamSet kSetStage = Set(kStage, SHD_eRecord_Stage);
constexpr SHD_st_ParamSet kSetOffsetBump = Set(kOffsetBump, SHD_eRecord_Stage);
constexpr SHD_st_ParamSet kSetExtrusion = Set(kExtrusion, SHD_eRecord_Stage);
constexpr SHD_st_ParamSet kSetRelief = Set(kRelief, SHD_eRecord_Stage);
constexpr SHD_st_ParamSet kSetUVSource = Set(kUVSource);
constexpr SHD_st_ParamSet kSetSelector = Set(kSelector);
constexpr SHD_st_ParamSet kSetSelectorSmooth = Set(kSelectorSmooth);
constexpr SHD_st_ParamSet kSetOverLap = Set(kOverLap);
constexpr SHD_st_ParamSet kSetThreshold = Set(kThreshold);
constexpr SHD_st_ParamSet kSetWet = Set(kWet);
constexpr SHD_st_ParamSet kSetRain = Set(kRain);
constexpr SHD_st_ParamSet kSetWave = Set(kWave);
constexpr SHD_st_ParamSet kSetFurLayer = Set(kFurLayer);
constexpr SHD_st_ParamSet kSetBoxAnim = Set(kBoxAnim);
constexpr SHD_st_ParamSet kSetFurDirection = Set(kFurDirection, SHD_eRecord_FurDirection);
constexpr SHD_st_ParamSet kSetSine = Set(kSine, SHD_eRecord_Sine);
constexpr SHD_st_ParamSet kSetParticleSine = Set(kParticleSine, SHD_eRecord_Sine);
constexpr SHD_st_ParamSet kSetPointCollision = Set(kPointCollision, SHD_eRecord_NoStorage);
constexpr SHD_st_ParamSet kSetTreeCollision = Set(kTreeCollision, SHD_eRecord_NoStorage);
// It has no rows, so loops over the definitions do nothing. The set still is not null, and its
// record kind tells the reader to step over a block.
constexpr SHD_st_ParamSet kSetTerrainDetail = {nullptr, 0, SHD_eRecord_TerrainDetail};

// The binary order of the sine vectors: by component.
constexpr u32 kSineOrder[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
// Bytes the version-5 texture record holds after the stage.
constexpr u32 kStageExtra = 320;
// The reader moves past this many bytes, and none of them reach the node's values.
constexpr u32 kTerrainDetailBlock = 64;

// Counts the text rows ahead of the given one, as texts are stored apart from the words. For
// m_apInputNames2, row 7 of the material colour, rows 5 and 6 count and the slot is 2. The index
// must itself be that of a text row.
u32 TextSlot(const SHD_st_ParamSet* pstSet, u32 ulIndex)
{
    u32 ulSlot = 0;
    for (u32 i = 0; i < ulIndex; ++i)
        ulSlot += pstSet->m_pstDefs[i].m_eKind == S;
    return ulSlot;
}

f32 AsFloat(u32 ul)
{
    // The bits are copied because reading a u32 through a float pointer would break the aliasing
    // rules. Nothing is rounded, so a value passes through AsFloat and FloatBits unchanged.
    f32 f;
    std::memcpy(&f, &ul, sizeof f);
    return f;
}

u32 FloatBits(f32 f)
{
    u32 ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul;
}

// True for sets whose nodes hold no values. Code that would read or write the words asks this
// first, and so does ParamsOf on behalf of the accessors.
bool NoStorage(const SHD_st_ParamSet* pstSet)
{
    return pstSet->m_eRecord == SHD_eRecord_NoStorage || pstSet->m_eRecord == SHD_eRecord_TerrainDetail;
}

}  // namespace

// The returned sets are static and shared by all nodes of the listed types, so a change to one
// table changes each of those types. Null means that the type has no parameters, which the
// functions below accept.
const SHD_st_ParamSet* SHD_fn_pstParamSet(u32 ulType)
{
    switch (ulType) {
    case 2: case 5: case 122:
        return &kSetColour;
    case 84: case 85: case 86: case 87: case 187: case 188: case 189:
        return &kSetMaterialColour;
    case 6: case 7: case 69: case 71: case 114: case 178:
        return &kSetVector;
    case 131:
        return &kSetOffsetBumpExt;
    case 170:
        return &kSetDuDv;
    case 70:
        return &kSetPlatform;
    case 55: case 58: case 73:
        return &kSetScroll;
    case 172:
        return &kSetViewScroll;
    case 56: case 59: case 74:
        return &kSetRotate;
    case 171:
        return &kSetViewRotate;
    case 38: case 40: case 83: case 93: case 98: case 128: case 129: case 195:
        return &kSetStage;
    case 39:
        return &kSetOffsetBump;
    case 62:
        return &kSetExtrusion;
    case 135:
        return &kSetRelief;
    case 8: case 57:
        return &kSetUVSource;
    case 100:
        return &kSetSelector;
    case 146:
        return &kSetSelectorSmooth;
    case 102:
        return &kSetOverLap;
    case 141: case 143: case 145:
        return &kSetThreshold;
    case 160:
        return &kSetWet;
    case 162:
        return &kSetRain;
    case 164: case 173: case 181: case 182:
        return &kSetWave;
    case 44:
        return &kSetFurLayer;
    case 136: case 137: case 139:
        return &kSetBoxAnim;
    case 149:
        return &kSetFurDirection;
    case 107: case 111: case 118: case 151:
        return &kSetSine;
    case 184:
        return &kSetParticleSine;
    case 108: case 119: case 152:
        return &kSetPointCollision;
    case 109: case 120: case 153:
        return &kSetTreeCollision;
    case 191: case 192: case 193: case 194:
        return &kSetTerrainDetail;
    default:
        return nullptr;
    }
}

// ---- values

void SHD_fn_vSetParamDefaults(SHD_st_NodeParams* pstParams, const SHD_st_ParamSet* pstSet)
{
    *pstParams = SHD_st_NodeParams{};
    // Attached even when the function returns early below, because the record and text functions
    // need the set to know sizes and names.
    pstParams->m_pstSet = pstSet;
    if (!pstSet || NoStorage(pstSet))
        return;
    for (u32 i = 0; i < pstSet->m_ulCount; ++i) {
        const SHD_st_ParamDef& stDef = pstSet->m_pstDefs[i];
        switch (stDef.m_eKind) {
        case F:
            pstParams->m_aulValues[i] = FloatBits(stDef.m_fDefault);
            break;
        case U:
            pstParams->m_aulValues[i] = static_cast<u32>(stDef.m_fDefault);
            break;
        case D:
            // Converted to a signed integer first, since turning a negative float straight into an
            // unsigned one is undefined.
            pstParams->m_aulValues[i] = static_cast<u32>(static_cast<s32>(stDef.m_fDefault));
            break;
        case S:
            // Texts have no default in the table and stay as the reset above left them.
            break;
        }
    }
}

// ---- binary records

namespace {

// Bytes the record of a set takes at a version (the writer's form when the
// version is the newest).
u32 RecordSize(const SHD_st_ParamSet* pstSet, u32 ulVersion, bool bWriting)
{
    switch (pstSet->m_eRecord) {
    case SHD_eRecord_Stage:
        // The relief set has 5 rows: a version 4 record takes 20 bytes, a version 5 record 20 +
        // 320 = 340.
        return pstSet->m_ulCount * 4 + (!bWriting && ulVersion > 4 ? kStageExtra : 0);
    case SHD_eRecord_MaterialColour:
        // Records before version 3 end after the five floats, at 20 bytes. The reader uses that
        // size to tell whether texts follow.
        return 5 * 4 + (bWriting || ulVersion >= 3 ? SHD_C_ulMaxParamTexts * SHD_C_ulParamTextSize : 0);
    case SHD_eRecord_FurDirection:
        // The sizes stand for 3, 4 and 6 floats: version 6 takes 12 bytes, version 7 takes 16,
        // version 8 and later 24.
        return bWriting || ulVersion >= 8 ? 24 : ulVersion >= 7 ? 16 : 12;
    case SHD_eRecord_TerrainDetail:
        return bWriting ? 0 : kTerrainDetailBlock;
    default:
        return pstSet->m_ulCount * 4;
    }
}

}  // namespace

bool SHD_fn_bWriteParamRecord(const SHD_st_NodeParams* pstParams, u8* pData, u32 ulSize, u32* pulCursor)
{
    const SHD_st_ParamSet* pstSet = pstParams->m_pstSet;
    // A node without parameters takes no bytes in the file, which counts as success.
    if (!pstSet)
        return true;
    // The version passed here has no effect, as the writing flag decides each size that depends on
    // it.
    const u32 ulNeeded = RecordSize(pstSet, 0, true);
    // The cursor is checked first so that the subtraction can't wrap. With a size of 100 and the
    // cursor at 90, a record of 20 exceeds the remaining 10 and fails with nothing written and the
    // cursor unmoved.
    if (*pulCursor > ulSize || ulNeeded > ulSize - *pulCursor)
        return false;
    u8* p = pData + *pulCursor;
    switch (pstSet->m_eRecord) {
    case SHD_eRecord_TerrainDetail:
        break;
    case SHD_eRecord_NoStorage:
        // The words still have to be there to keep the records after it in place: 12 rows give 48
        // zero bytes.
        std::memset(p, 0, ulNeeded);
        break;
    case SHD_eRecord_Sine:
        // Record word i comes from value kSineOrder[i]. Word 1 takes value 3, the first component
        // of the speeds, and word 3 takes value 1, the second pre-multiplier.
        for (u32 i = 0; i < 9; ++i)
            Trov::WriteU32Le(p + 4 * i, pstParams->m_aulValues[kSineOrder[i]]);
        break;
    case SHD_eRecord_MaterialColour:
        for (u32 i = 0; i < 5; ++i)
            Trov::WriteU32Le(p + 4 * i, pstParams->m_aulValues[i]);
        p += 20;
        for (u32 t = 0; t < SHD_C_ulMaxParamTexts; ++t) {
            // The block is cleared first so that no leftover bytes follow the text in the file. At
            // most one byte less than the block is copied, which leaves a terminator.
            std::memset(p, 0, SHD_C_ulParamTextSize);
            std::memcpy(p, pstParams->m_aszTexts[t], strnlen(pstParams->m_aszTexts[t], SHD_C_ulParamTextSize - 1));
            p += SHD_C_ulParamTextSize;
        }
        break;
    default:
        for (u32 i = 0; i < pstSet->m_ulCount; ++i)
            Trov::WriteU32Le(p + 4 * i, pstParams->m_aulValues[i]);
        break;
    }
    *pulCursor += ulNeeded;
    return true;
}

bool SHD_fn_bReadParamRecord(SHD_st_NodeParams* pstParams, const u8* pData, u32 ulSize, u32* pulCursor,
                             u32 ulVersion)
{
    const SHD_st_ParamSet* pstSet = pstParams->m_pstSet;
    if (!pstSet)
        return true;
    const u32 ulNeeded = RecordSize(pstSet, ulVersion, false);
    if (*pulCursor > ulSize || ulNeeded > ulSize - *pulCursor)
        return false;
    const u8* p = pData + *pulCursor;
    // The record is read into a copy so that a rejected one leaves the node untouched. The copy
    // starts from the current values, so fields that an older record lacks keep what they had,
    // normally the defaults.
    u32 aulValues[SHD_C_ulMaxParams];
    std::memcpy(aulValues, pstParams->m_aulValues, sizeof aulValues);
    switch (pstSet->m_eRecord) {
    // No words are taken, but the cursor still advances by the record's size so that the next read
    // starts in the right place.
    case SHD_eRecord_TerrainDetail:
    case SHD_eRecord_NoStorage:
        break;
    case SHD_eRecord_Sine:
        // The same mapping as in the writer, in the other direction: word 1 of the record becomes
        // value 3.
        for (u32 i = 0; i < 9; ++i)
            aulValues[kSineOrder[i]] = Trov::ReadU32Le(p + 4 * i);
        break;
    case SHD_eRecord_MaterialColour:
        for (u32 i = 0; i < 5; ++i)
            aulValues[i] = Trov::ReadU32Le(p + 4 * i);
        break;
    case SHD_eRecord_Stage:
        // Newer records hold their extra block right after the stage.
        aulValues[0] = Trov::ReadU32Le(p);
        // Only the rows after the stage are shifted. In a version 5 relief record the stage is at
        // byte 0 and m_fIntensityU at 4 + 320 = 324; in version 4 it is at byte 4.
        for (u32 i = 1; i < pstSet->m_ulCount; ++i)
            aulValues[i] = Trov::ReadU32Le(p + 4 * i + (ulVersion > 4 ? kStageExtra : 0));
        break;
    case SHD_eRecord_FurDirection:
    case SHD_eRecord_Plain: {
        // The fur record holds what its version knows.
        const u32 ulFields = pstSet->m_eRecord == SHD_eRecord_FurDirection ? ulNeeded / 4 : pstSet->m_ulCount;
        // A version 7 fur record has 16 / 4 = 4 fields, so the wind speed and furrow are not
        // touched.
        for (u32 i = 0; i < ulFields; ++i)
            aulValues[i] = Trov::ReadU32Le(p + 4 * i);
        break;
    }
    }
    // Checked before anything is stored: a stage or channel of 16 fails the whole record, and
    // neither the values nor the cursor change.
    for (u32 i = 0; i < pstSet->m_ulCount; ++i)
        if (pstSet->m_pstDefs[i].m_bIndex16 && aulValues[i] > 15)
            return false;
    std::memcpy(pstParams->m_aulValues, aulValues, sizeof aulValues);
    // A size above 20 means that the version has texts. For older records the texts stay as they
    // are.
    if (pstSet->m_eRecord == SHD_eRecord_MaterialColour && ulNeeded > 20) {
        for (u32 t = 0; t < SHD_C_ulMaxParamTexts; ++t) {
            // The text ends inside its block, whatever the block holds.
            std::memcpy(pstParams->m_aszTexts[t], p + 20 + t * SHD_C_ulParamTextSize, SHD_C_ulParamTextSize);
            pstParams->m_aszTexts[t][SHD_C_ulParamTextSize - 1] = '\0';
        }
    }
    *pulCursor += ulNeeded;
    return true;
}

// ---- text lines

void SHD_fn_vWriteParamsText(const SHD_st_NodeParams* pstParams, SHD_st_ParamTextFile* pstFile)
{
    const SHD_st_ParamSet* pstSet = pstParams->m_pstSet;
    if (!pstSet || !pstFile)
        return;
    const char* szPrefix = pstFile->m_szPrefix;
    for (u32 i = 0; i < pstSet->m_ulCount; ++i) {
        const SHD_st_ParamDef& stDef = pstSet->m_pstDefs[i];
        // Sets without storage still write their names, each with the value 0, so the collision
        // nodes keep their full list of lines.
        const u32 ulValue = NoStorage(pstSet) ? 0 : pstParams->m_aulValues[i];
        switch (stDef.m_eKind) {
        case F:
            // %f writes six decimals, so text is coarser than the binary record: 0.0000001 comes
            // back as 0.
            pstFile->vWrite("%s%s=%f\n", szPrefix, stDef.m_szName, static_cast<double>(AsFloat(ulValue)));
            break;
        case U:
            // The cast makes the argument match %lu on platforms where long is 64 bits as well as
            // where it is 32.
            pstFile->vWrite("%s%s=%lu\n", szPrefix, stDef.m_szName, static_cast<unsigned long>(ulValue));
            break;
        case D:
            pstFile->vWrite("%s%s=%d\n", szPrefix, stDef.m_szName, static_cast<s32>(ulValue));
            break;
        case S:
            pstFile->vWrite("%s%s=%s\n", szPrefix, stDef.m_szName, pstParams->m_aszTexts[TextSlot(pstSet, i)]);
            break;
        }
    }
}

void SHD_fn_vReadParamsText(SHD_st_NodeParams* pstParams, SHD_st_ParamTextFile* pstFile)
{
    const SHD_st_ParamSet* pstSet = pstParams->m_pstSet;
    if (!pstSet || !pstFile)
        return;
    // A row whose line is missing or can't be read keeps its current value, which is why the
    // defaults should be set before the text is read.
    for (u32 i = 0; i < pstSet->m_ulCount; ++i) {
        const SHD_st_ParamDef& stDef = pstSet->m_pstDefs[i];
        // Reading every row as a float is enough, because the collision tables hold only floats
        // and the terrain set has no rows.
        if (NoStorage(pstSet)) {
            // Read and dropped: these classes keep no values.
            f32 fScratch = 0.0f;
            SHD_fn_bGetParamFloat(stDef.m_szName, pstFile, &fScratch);
            continue;
        }
        u32& ulValue = pstParams->m_aulValues[i];
        switch (stDef.m_eKind) {
        case F: {
            f32 f = 0.0f;
            if (SHD_fn_bGetParamFloat(stDef.m_szName, pstFile, &f))
                ulValue = FloatBits(f);
            break;
        }
        case U: {
            // A limited index above 15 is ignored here and the old value stays, whereas the binary
            // reader rejects its whole record.
            u32 ul = 0;
            // A stage or channel indexes 16-entry tables.
            if (SHD_fn_bGetParamULong(stDef.m_szName, pstFile, &ul) && (!stDef.m_bIndex16 || ul <= 15))
                ulValue = ul;
            break;
        }
        case D: {
            s32 l = 0;
            if (SHD_fn_bGetParamInt(stDef.m_szName, pstFile, &l))
                ulValue = static_cast<u32>(l);
            break;
        }
        case S:
            // The text goes straight into its slot. If the name is not found, the slot is left
            // alone.
            SHD_fn_bGetParamText(stDef.m_szName, pstFile, pstParams->m_aszTexts[TextSlot(pstSet, i)]);
            break;
        }
    }
}

// ---- node values

namespace {

// One null answer covers a null node, a node of another class, a node without a set and a set
// without storage. The accessors below then need a single test.
const SHD_st_NodeParams* ParamsOf(const SHD_cl_Node* poNode)
{
    const auto* po = dynamic_cast<const SHD_cl_TableNode*>(poNode);
    return po && po->m_stParams.m_pstSet && !NoStorage(po->m_stParams.m_pstSet) ? &po->m_stParams : nullptr;
}

// Integer access accepts both signed and unsigned rows, float access only floats, and a text row
// matches neither. A null set of parameters or an index past the last row is refused before the
// table is read.
bool HasKind(const SHD_st_NodeParams* pst, u32 ulIndex, bool bFloat)
{
    if (!pst || ulIndex >= pst->m_pstSet->m_ulCount)
        return false;
    const SHD_eParamKind eKind = pst->m_pstSet->m_pstDefs[ulIndex].m_eKind;
    return bFloat ? eKind == F : eKind == U || eKind == D;
}

}  // namespace

bool SHD_fn_bGetNodeParamFloat(const SHD_cl_Node* poNode, u32 ulIndex, f32* pfOut)
{
    const SHD_st_NodeParams* pst = ParamsOf(poNode);
    if (!HasKind(pst, ulIndex, true))
        return false;
    *pfOut = AsFloat(pst->m_aulValues[ulIndex]);
    return true;
}

// A signed parameter is returned as its bits, so -1 arrives as 0xFFFFFFFF and the caller has to
// cast it back.
bool SHD_fn_bGetNodeParamUInt(const SHD_cl_Node* poNode, u32 ulIndex, u32* pulOut)
{
    const SHD_st_NodeParams* pst = ParamsOf(poNode);
    if (!HasKind(pst, ulIndex, false))
        return false;
    *pulOut = pst->m_aulValues[ulIndex];
    return true;
}

bool SHD_fn_bSetNodeParamFloat(SHD_cl_Node* poNode, u32 ulIndex, f32 fValue)
{
    // ParamsOf serves the readers too and so returns a const pointer. Casting it away is valid
    // because the node was passed in as non-const.
    auto* pst = const_cast<SHD_st_NodeParams*>(ParamsOf(poNode));
    if (!HasKind(pst, ulIndex, true))
        return false;
    pst->m_aulValues[ulIndex] = FloatBits(fValue);
    return true;
}

bool SHD_fn_bSetNodeParamUInt(SHD_cl_Node* poNode, u32 ulIndex, u32 ulValue)
{
    auto* pst = const_cast<SHD_st_NodeParams*>(ParamsOf(poNode));
    // HasKind has to come first, as it also refuses a null pointer that the second test would
    // follow. A limited index accepts 15 and refuses 16.
    if (!HasKind(pst, ulIndex, false) || (pst->m_pstSet->m_pstDefs[ulIndex].m_bIndex16 && ulValue > 15))
        return false;
    pst->m_aulValues[ulIndex] = ulValue;
    return true;
}

// The result points into the node's own storage, so it must not outlive the node and shows later
// changes to that text. A row that holds a number gives null.
const char* SHD_fn_szGetNodeParamText(const SHD_cl_Node* poNode, u32 ulIndex)
{
    const SHD_st_NodeParams* pst = ParamsOf(poNode);
    if (!pst || ulIndex >= pst->m_pstSet->m_ulCount || pst->m_pstSet->m_pstDefs[ulIndex].m_eKind != S)
        return nullptr;
    return pst->m_aszTexts[TextSlot(pst->m_pstSet, ulIndex)];
}

// ---- the parameter text

SHD_st_ParamTextFile::~SHD_st_ParamTextFile()
{
    ENG_fn_vAlignedFree16(m_pszText);
}

// The capacity stays greater than the length so that the terminator fits: 256 bytes hold 255
// characters, and a request for 256 grows the buffer to 512.
bool SHD_st_ParamTextFile::bReserve(u32 ulLength)
{
    if (ulLength < m_ulCapacity)
        return true;
    if (ulLength >= 0x7FFFFFFFu)
        return false;
    u32 ulCapacity = m_ulCapacity ? m_ulCapacity : 256;
    // Doubling stops at 0x7FFFFFFF instead of overflowing. The length was checked to be below that
    // limit, so the loop ends; from 256, a length of 600 gives 1024.
    while (ulCapacity <= ulLength)
        ulCapacity = ulCapacity < 0x40000000u ? ulCapacity * 2 : 0x7FFFFFFFu;
    // The new buffer is obtained before the old one is released, so a failed allocation leaves the
    // text and its capacity intact.
    char* psz = static_cast<char*>(ENG_fn_pAlignedAlloc16(ulCapacity));
    if (!psz)
        return false;
    if (m_pszText)
        std::memcpy(psz, m_pszText, m_ulLength);
    psz[m_ulLength] = '\0';
    ENG_fn_vAlignedFree16(m_pszText);
    m_pszText = psz;
    m_ulCapacity = ulCapacity;
    return true;
}

bool SHD_st_ParamTextFile::bSetText(const char* szText, u32 ulLength)
{
    // With the length at zero, growing the buffer copies none of the old text. The new text must
    // not lie in this buffer, as growing frees it before the copy below.
    m_ulLength = 0;
    if (!bReserve(ulLength))
        return false;
    // The test lets an empty text come with a null pointer, which memcpy must not be given. The
    // terminator below still has a place, because bReserve allocates even for length 0.
    if (ulLength)
        std::memcpy(m_pszText, szText, ulLength);
    m_pszText[ulLength] = '\0';
    m_ulLength = ulLength;
    // Seeking clamps to the length, so the length has to be set first.
    vSeek(0);
    return true;
}

bool SHD_st_ParamTextFile::bReadChar(char* pcOut)
{
    // The end flag is raised by a read that finds nothing, not by taking the last character. A
    // last line without a line break is thus still delivered before the callers see the end.
    if (m_ulPosition >= m_ulLength) {
        m_bAtEnd = true;
        return false;
    }
    *pcOut = m_pszText[m_ulPosition++];
    return true;
}

void SHD_st_ParamTextFile::vSeek(u32 ulPosition)
{
    // A position past the text becomes its end. The flag is cleared even then, and the next read
    // raises it again.
    m_ulPosition = ulPosition < m_ulLength ? ulPosition : m_ulLength;
    m_bAtEnd = false;
}

// Appends at the end of the text wherever the read position is. The first vsnprintf only measures,
// the second writes; the measuring pass uses up its argument list, so it gets a copy.
void SHD_st_ParamTextFile::vWrite(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, szFormat, copy);
    va_end(copy);
    // One failed or empty formatting, or a lack of memory, leaves the text unchanged. The reserved
    // capacity exceeds the new length, which covers the n + 1 bytes written with the terminator.
    if (n > 0 && bReserve(m_ulLength + static_cast<u32>(n))) {
        std::vsnprintf(m_pszText + m_ulLength, static_cast<size_t>(n) + 1, szFormat, args);
        m_ulLength += static_cast<u32>(n);
    }
    va_end(args);
}

// Delivers the next line that holds something, split into name and value; both buffers must have
// SHD_C_ulParamLineSize bytes. The line "fR = 0.5 # red" gives "fR" and "0.5".
bool SHD_fn_bReadNodeParamText(SHD_st_ParamTextFile* pstFile, char* szLine, char* szValue)
{
    if (pstFile->bAtEnd())
        return false;
    // Repeats over blank lines and lines that hold only a comment. A line that ends in both
    // characters, CR and LF, leaves an empty line between them, which is skipped the same way.
    for (;;) {
        u32 ulLength = 0;
        char c = 0;
        while (pstFile->bReadChar(&c) && c != '\r' && c != '\n') {
            // Longer lines keep their first characters.
            if (c != ' ' && c != '\t' && ulLength < SHD_C_ulParamLineSize - 1)
                szLine[ulLength++] = c;
        }
        szLine[ulLength] = '\0';
        // The cut applies to values as well, so a text parameter can't contain this character:
        // "m_NodeName=a#b" gives "a".
        if (char* pszComment = std::strchr(szLine, '#')) {
            *pszComment = '\0';
            ulLength = static_cast<u32>(pszComment - szLine);
        }
        if (ulLength != 0)
            break;
        if (pstFile->bAtEnd())
            return false;
    }
    // Splits at the first equals sign, so later ones belong to the value. A line without one, such
    // as "[End]", comes back whole with an empty value.
    if (char* pszEquals = std::strchr(szLine, '=')) {
        std::strcpy(szValue, pszEquals + 1);
        *pszEquals = '\0';
    } else {
        szValue[0] = '\0';
    }
    return true;
}

namespace {

// The line buffers of the search (the search runs on one thread at a time).
char g_szLine[SHD_C_ulParamLineSize];
char g_szValue[SHD_C_ulParamLineSize];

// Lines lose their blanks when read, so a name is compared without its own
// ("PC - X" is read back from the line "PC-X").
bool SameName(const char* szLine, const char* szName)
{
    // The comparison of characters comes before the test for the end, so both strings must end
    // together: the line "fXY" does not match "fX". Blanks at the end of the name are skipped too.
    for (;; ++szName) {
        if (*szName == ' ' || *szName == '\t')
            continue;
        if (*szLine != *szName)
            return false;
        if (*szName == '\0')
            return true;
        ++szLine;
    }
}

}  // namespace

bool SHD_fn_bFindNodeParam(SHD_st_ParamTextFile* pstFile, const char* szName, char* szValue)
{
    // Each search starts at the section's first line, so parameters may be asked for in any order.
    // That position must lie behind the section's own heading, or the heading would count as a
    // nested section and hide its lines.
    pstFile->vSeek(pstFile->m_ulSectionPosition);
    u32 ulDepth = 0;
    while (SHD_fn_bReadNodeParamText(pstFile, g_szLine, g_szValue)) {
        // Tested before the general bracket test, since "[End]" also starts with a bracket and
        // would otherwise open a level. At depth 0 it closes the section being searched; deeper it
        // closes a nested one.
        if (std::strcmp(g_szLine, "[End]") == 0) {
            if (ulDepth == 0)
                break;
            --ulDepth;
            continue;
        }
        if (g_szLine[0] == '[') {
            ++ulDepth;
            continue;
        }
        // Lines of nested sections are passed over even when their names match. If a name occurs
        // twice in the section, the first line wins.
        if (ulDepth == 0 && SameName(g_szLine, szName)) {
            std::strcpy(szValue, g_szValue);
            return true;
        }
    }
    // After a miss the file is back at the start of its section; after a hit it stays behind the
    // line that was found.
    pstFile->vSeek(pstFile->m_ulSectionPosition);
    return false;
}

namespace {

// Kept apart from g_szValue because the search copies that buffer into the one it is given, and
// strcpy must not have overlapping strings.
char g_szFound[SHD_C_ulParamLineSize];

// A parameter file's number is read as the C library reads it and held at
// the type's range: a scanf conversion past it is undefined.
bool ReadValue(const char* sz, f32* pf, const char** pEnd)
{
    *pf = Trov::TextToF32(sz, pEnd);
    // An end equal to the start means that no number was read, as with an empty value. Characters
    // after a number are not checked.
    return *pEnd != sz;
}

bool ReadValue(const char* sz, u32* pul, const char** pEnd)
{
    *pul = Trov::TextToU32(sz, pEnd);
    return *pEnd != sz;
}

bool ReadValue(const char* sz, s32* pl, const char** pEnd)
{
    *pl = Trov::TextToS32(sz, pEnd);
    return *pEnd != sz;
}

template <class T>
bool GetParam(const char* szName, SHD_st_ParamTextFile* pstFile, T* pOut)
{
    // Null arguments are refused before the search runs. The type of pOut picks the ReadValue
    // overload, and so the conversion and its range.
    if (!szName || !pstFile || !pOut || !SHD_fn_bFindNodeParam(pstFile, szName, g_szFound))
        return false;
    // The number is converted into a local first, so a value that is no number leaves the caller's
    // variable as it was.
    T value{};
    const char* szEnd = nullptr;
    if (!ReadValue(g_szFound, &value, &szEnd))
        return false;
    *pOut = value;
    return true;
}

}  // namespace

bool SHD_fn_bGetParamFloat(const char* szName, SHD_st_ParamTextFile* pstFile, f32* pfOut)
{
    return GetParam(szName, pstFile, pfOut);
}

bool SHD_fn_bGetParamUInt(const char* szName, SHD_st_ParamTextFile* pstFile, u32* pulOut)
{
    return GetParam(szName, pstFile, pulOut);
}

bool SHD_fn_bGetParamULong(const char* szName, SHD_st_ParamTextFile* pstFile, u32* pulOut)
{
    // The value is 32 bits wide whatever a long is here.
    return GetParam(szName, pstFile, pulOut);
}

bool SHD_fn_bGetParamInt(const char* szName, SHD_st_ParamTextFile* pstFile, s32* plOut)
{
    return GetParam(szName, pstFile, plOut);
}

// The caller's buffer must hold SHD_C_ulParamTextSize bytes. Unlike the number readers, this
// accepts an empty value: "m_NodeName=" succeeds and clears the text.
bool SHD_fn_bGetParamText(const char* szName, SHD_st_ParamTextFile* pstFile, char* szOut)
{
    if (!szName || !pstFile || !szOut || !SHD_fn_bFindNodeParam(pstFile, szName, g_szFound))
        return false;
    // Longer texts keep what their block holds.
    const size_t ulLength = strnlen(g_szFound, SHD_C_ulParamTextSize - 1);
    std::memcpy(szOut, g_szFound, ulLength);
    szOut[ulLength] = '\0';
    return true;
}
