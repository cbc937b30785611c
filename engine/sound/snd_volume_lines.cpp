/*
 * Fills the shared volume-lines table from its resource and applies volume changes to lines and
 * groups. The load callback resets the table, reads the data over it and resets it again if the
 * data was short, so absent optional blocks keep their reset values. Line changes look the line up
 * in the table and pass its two handles to the sound engine. Temporary changes also queue a
 * restore record on the sound context, and group changes are stored in the table as the
 * fixed-point word the engine reads.
 */
#include "engine/sound/snd_volume_lines.h"

#include <cstdio>
#include <cstring>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_sound.h"
#include "trov/core/trov_log.h"

// The line lookup, the loader and the group functions test this for null; SND_fn_vResetVolumeLines
// does not test its argument and needs a real table.
SND_st_VolumeLines* g_pstVolumeLines = nullptr;

namespace {

constexpr u8 kDefaultChannelLimit = 3;
constexpr f32 kNearDistance = 6.0f;
constexpr f32 kFarDistance = 20.0f;

// N comes from the destination array, so a long name is cut to fit and still terminated. The "%s"
// keeps percent signs in names read from data from being taken as formats.
template <u32 N>
void CopyName(char (&szOut)[N], const char* szIn)
{
    std::snprintf(szOut, N, "%s", szIn);
}

bool IsOn(const SND_st_SoundContext* c)
{
    return c && c->m_ucStarted && c->m_ucReady;
}

// Checks the table's own count and also the array size, so a wrong count cannot lead outside
// m_astLines. Callers must handle null.
SND_st_VolumeLine* Line(u8 ucLine)
{
    SND_st_VolumeLines* p = g_pstVolumeLines;
    return p && ucLine < p->m_ucLineCount && ucLine < SND_C_ulVolumeLineCount ? &p->m_astLines[ucLine] : nullptr;
}

void SetLineVolume(const SND_st_VolumeLine& l, f32 fVolume, f32 fTime, u32 ulCurve)
{
    auto* hVolumetric = static_cast<SND_tdhVolumetricType>(l.m_hVolumetricType);
    // A time that is 0, negative or NaN fails this test and sets the volume at once.
    if (fTime > 0.0f) {
        SND_fn_vChangeVolumeObjectTypeWithFade(l.m_hObjectType, fVolume, fTime, ulCurve);
        if (hVolumetric)
            SND_fn_vSetVolumetricTypeVolume(hVolumetric, fVolume, fTime, ulCurve);
    } else {
        SND_fn_vChangeVolumeObjectType(l.m_hObjectType, fVolume);
        if (hVolumetric)
            SND_fn_vSetVolumetricTypeVolume(hVolumetric, fVolume, 0.0f, 0);
    }
}

// ---- the resource ----

// Groups, lines and channels beyond the table are read into these and
// dropped.
struct Scratch {
    // Surplus records go through the same readers as kept ones, so the buffer advances by the same
    // fields and the next block starts in the right place.
    SND_st_VolumeGroup m_stGroup;
    SND_st_VolumeLine m_stLine;
    SND_st_SoundChannel m_stChannel;
};

void ReadGroup(LOA_st_LoadBuffer* b, SND_st_VolumeGroup* g)
{
    CopyName(g->m_szName, LOA_fn_szReadString(b));
    g->m_fValue = LOA_fn_fReadFloat(b);
    // The sound object handle the data carries names nothing in this program.
    LOA_fn_ulReadInt(b);
}

void ReadLine(LOA_st_LoadBuffer* b, u32 ulFlags, SND_st_VolumeLine* l)
{
    CopyName(l->m_szName, LOA_fn_szReadString(b));
    l->m_fVolume = LOA_fn_fReadFloat(b);
    l->m_ucGroup = LOA_fn_ucReadByte(b);
    // Without the flag, 4 unused bytes sit between the group byte and the play-without-position
    // byte.
    if (!(ulFlags & SND_C_ulLinesNoLinePad))
        LOA_fn_vSkip(b, 4);
    l->m_ucPlayWithoutPosition = LOA_fn_ucReadByte(b);
    if (ulFlags & SND_C_ulLinesDistanceByte)
        l->m_ucDistanceCallback = LOA_fn_ucReadByte(b);
    if (ulFlags & SND_C_ulLinesSpareByte)
        l->m_ucSpare = LOA_fn_ucReadByte(b);
}

void ReadChannel(LOA_st_LoadBuffer* b, SND_st_SoundChannel* c)
{
    CopyName(c->m_szName, LOA_fn_szReadString(b));
    c->m_ucLimit = LOA_fn_ucReadByte(b);
    c->m_ucSpare = LOA_fn_ucReadByte(b);
    c->m_ucSpare2 = LOA_fn_ucReadByte(b);
}

}  // namespace

void SND_fn_vResetVolumeLines(SND_st_VolumeLines* p)
{
    // The handles are copied out because the memset below would lose the table's only record of
    // them here. Both loops share the same bounds, so no unset element of the local arrays is
    // read.
    const u8 ucLineCount = p->m_ucLineCount;
    s32 ahTypes[SND_C_ulVolumeLineCount];
    void* ahVolumetric[SND_C_ulVolumeLineCount];
    for (u32 i = 0; i < ucLineCount && i < SND_C_ulVolumeLineCount; ++i) {
        ahTypes[i] = p->m_astLines[i].m_hObjectType;
        ahVolumetric[i] = p->m_astLines[i].m_hVolumetricType;
    }
    std::memset(p, 0, sizeof(*p));
    p->m_ucLineCount = ucLineCount;
    for (u32 i = 0; i < ucLineCount && i < SND_C_ulVolumeLineCount; ++i) {
        p->m_astLines[i].m_hObjectType = ahTypes[i];
        p->m_astLines[i].m_hVolumetricType = ahVolumetric[i];
    }
    CopyName(p->m_astGroups[0].m_szName, "Default Volume Line");
    p->m_ulFlags = SND_C_ulLinesAfterReset;
    for (u32 i = 0; i < SND_C_ulSoundCategories; ++i)
        std::snprintf(p->m_aszCategories[i], SND_C_ulVolumeNameLength, "CATEGORY %02lu", static_cast<unsigned long>(i));
    p->m_fNearDistance = kNearDistance;
    p->m_fFarDistance = kFarDistance;
    for (SND_st_EnvironmentPreset& r : p->m_astReverbPresets)
        CopyName(r.m_szName, "Unused");
}

bool SND_fn_bReadVolumeLines(SND_st_VolumeLines* p, LOA_st_LoadBuffer* b)
{
    // No table is a module that never initialised (its set-up stopped early);
    // reading on would write through nothing.
    if (!p || !b) {
        Trov::LogF(Trov::LogError, "SND: volume lines not read: %s\n",
                   !p ? "the sound module has no volume-lines table" : "there is no data to read");
        return false;
    }
    Scratch stScratch{};
    const u8 ucFirst = LOA_fn_ucReadByte(b);
    // A nonzero first byte is the flags themselves; 0 means a full word follows. A first byte of
    // 0x87 thus gives flags 0x87, while SND_C_ulLinesNoLinePad (0x100) can only come from the word
    // form.
    p->m_ulFlags = ucFirst ? ucFirst : LOA_fn_ulReadInt(b);
    const u32 ulFlags = p->m_ulFlags;
    const u8 ucLines = LOA_fn_ucReadByte(b);
    const u8 ucGroups = LOA_fn_ucReadByte(b);
    const u8 ucChannels = LOA_fn_ucReadByte(b);

    // With 10 groups in the data, 0 to 7 go to the table and 8 and 9 to the scratch. Only m_fValue
    // is filled, and m_rEngineValue stays as the reset left it.
    for (u32 g = 0; g < ucGroups; ++g)
        ReadGroup(b, g < SND_C_ulVolumeGroupCount ? &p->m_astGroups[g] : &stScratch.m_stGroup);
    for (u32 g = ucGroups; g < SND_C_ulVolumeGroupCount; ++g) {
        SND_st_VolumeGroup& st = p->m_astGroups[g];
        std::snprintf(st.m_szName, sizeof st.m_szName, "VolumeLine_%u", g);
        st.m_fValue = 0.0f;
    }
    p->m_ucGroupCount = SND_C_ulVolumeGroupCount;

    for (u32 i = 0; i < ucLines; ++i)
        ReadLine(b, ulFlags, i < SND_C_ulVolumeLineCount ? &p->m_astLines[i] : &stScratch.m_stLine);
    for (u32 i = ucLines; i < SND_C_ulVolumeLineCount; ++i) {
        SND_st_VolumeLine& st = p->m_astLines[i];
        CopyName(st.m_szName, "NotUsed");
        st.m_fVolume = 0.0f;
        st.m_hObjectType = SND_C_hNoObjectType;
        st.m_hVolumetricType = nullptr;
    }
    // The full 40 is stored, not the number read, so Line() also accepts the entries marked
    // "NotUsed".
    p->m_ucLineCount = SND_C_ulVolumeLineCount;

    // Channel 0 has no record in the data: a count of 4 brings three records, for channels 1 to 3.
    for (u32 c = 1; c < ucChannels; ++c)
        ReadChannel(b, c < SND_C_ulSoundChannelCount ? &p->m_astChannels[c] : &stScratch.m_stChannel);
    for (u32 c = ucChannels; c < SND_C_ulSoundChannelCount; ++c) {
        SND_st_SoundChannel& st = p->m_astChannels[c];
        std::snprintf(st.m_szName, sizeof st.m_szName, "Channel_%u", c);
        st.m_ucLimit = kDefaultChannelLimit;
        st.m_ucSpare = 0;
        st.m_ucSpare2 = 0;
    }
    p->m_ucChannelCount = SND_C_ulSoundChannelCount;

    if (ulFlags & SND_C_ulLinesDefaultRollOff)
        for (f32& f : p->m_afDefaultRollOff)
            f = LOA_fn_fReadFloat(b);
    if (ulFlags & SND_C_ulLinesTitles)
        for (char* sz : p->m_aszTitles)
            std::snprintf(sz, SND_C_ulVolumeTitleLength, "%s", LOA_fn_szReadString(b));
    // The second flags are read only inside this block. Without it they stay 0 from the reset, and
    // the two blocks that depend on them are passed over.
    if (ulFlags & SND_C_ulLinesExtended) {
        p->m_fNearDistance = LOA_fn_fReadFloat(b);
        p->m_fFarDistance = LOA_fn_fReadFloat(b);
        for (char* sz : p->m_aszCategories)
            std::snprintf(sz, SND_C_ulVolumeNameLength, "%s", LOA_fn_szReadString(b));
        p->m_ulFlags2 = LOA_fn_ulReadInt(b);
    }
    // These words are stored for all 40 table lines, whatever line count the data gave: 40 * 10 =
    // 400 words.
    if (p->m_ulFlags2 & SND_C_ulLinesEffectWords)
        for (SND_st_VolumeLine& l : p->m_astLines)
            for (u32& w : l.m_aulEffectWords)
                w = LOA_fn_ulReadInt(b);
    if (p->m_ulFlags2 & SND_C_ulLinesReverbPresets)
        for (SND_st_EnvironmentPreset& r : p->m_astReverbPresets) {
            r.m_ulEffectId = LOA_fn_ulReadInt(b);
            r.m_ulPriority = LOA_fn_ulReadInt(b);
            CopyName(r.m_szName, LOA_fn_szReadString(b));
        }
    // One check at the end covers every read above, as the byte-sized counts keep the loops short
    // even on damaged data. On failure the table may be partly filled, and the caller has to reset
    // it.
    if (LOA_fn_bIsOverrun(b))
        return false;
    p->m_ucLoaded = 1;
    return true;
}

void* SND_fn_pLoadVolumeLines(s32 lIndex, void*, u32, u32)
{
    SND_st_VolumeLines* p = g_pstVolumeLines;
    if (!p) {
        LOA_fn_vReportRefusedEntry(lIndex, SND_C_uwTypeVolumeLines, "the sound module has no volume-lines table");
        return nullptr;
    }
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    SND_fn_vResetVolumeLines(p);
    // An entry of size 0 counts as success: the answer is the reset table, with the loaded byte
    // still 0.
    if (ulSize == 0)
        return p;
    if (!SND_fn_bReadVolumeLines(p, BIG_fn_pGetLoadBuffer())) {
        LOA_fn_vReportDamagedEntry(lIndex, SND_C_uwTypeVolumeLines);
        SND_fn_vResetVolumeLines(p);
        return nullptr;
    }
    return p;
}

// ---- volumes ----

void SND_fn_vSetVolumeLineVolume(SND_st_SoundContext* pContext, u8 ucLine, f32 fVolume, f32 fTime, u32 ulCurve)
{
    const SND_st_VolumeLine* l = Line(ucLine);
    if (!IsOn(pContext) || !l)
        return;
    SetLineVolume(*l, fVolume, fTime, ulCurve);
    if (ucLine == 0 && fTime > 0.0f)
        VID_fn_vSetMasterVolume(fVolume);
}

void SND_fn_vSetVolumeLineVolumeTemporarily(u8 ucLine, f32 fVolume, f32 fTime, u32 ulCurve, f32 fHold,
                                            f32 fRestoreTime, u32 ulRestoreCurve)
{
    SND_st_SoundContext* c = g_pstSoundContext;
    const SND_st_VolumeLine* l = Line(ucLine);
    if (!c || !c->m_ucStarted || !l)
        return;
    // The current volume has to be taken before SetLineVolume runs, or the record would hold the
    // new volume and restore nothing. A line at -6 dB sent to -20 dB records -6.
    const SND_st_VolumeRestore st{
        .m_fVolume = SND_fn_fGetVolumeSoundObjectType(l->m_hObjectType, 0),
        .m_dStart = ENG_fn_pdGetClock()->m_dTotalRealTime,
        .m_fHold = fHold,
        .m_fFade = fRestoreTime,
        .m_ulCurve = ulRestoreCurve,
        .m_ucLine = ucLine,
    };
    // If the record cannot be stored the line is left unchanged, since nothing would bring its old
    // volume back.
    if (!ENG_fn_pArrayPush(&c->m_stVolumeRestores, sizeof st, &st))
        return;
    SetLineVolume(*l, fVolume, fTime, ulCurve);
}

f32 SND_fn_fGetVolumeLineVolume(u8 ucLine)
{
    const SND_st_VolumeLine* l = Line(ucLine);
    // 0.0 is also a valid volume in dB, so a caller cannot tell sound being off from a line at 0
    // dB.
    return IsOn(g_pstSoundContext) && l ? SND_fn_fGetVolumeSoundObjectType(l->m_hObjectType, 0) : 0.0f;
}

void SND_fn_vSetVolumeGroupValue(u8 ucGroup, f32 fValue)
{
    SND_st_VolumeLines* p = g_pstVolumeLines;
    if (!IsOn(g_pstSoundContext) || !p || ucGroup >= SND_C_ulVolumeGroupCount)
        return;
    SND_st_VolumeGroup& g = p->m_astGroups[ucGroup];
    // An offset to every line of the group: through the volume door, so that
    // NaN or a huge value from data or a script is silence or a bound.
    g.m_rEngineValue = SND_fn_rVolumeDbToReal(fValue, -SND_C_fSilenceDb);
    // Read back from the 16.16 word, so that m_fValue and the volumetric sounds get the bounded
    // value the engine uses, in steps of 1/65536 dB, and not the raw argument.
    fValue = SND_fn_fRealToFloat(&g.m_rEngineValue);
    g.m_fValue = fValue;
    // The volumetric sounds of the group's lines follow at once.
    SND_fn_vSetGroupVolumetricVolumes(ucGroup, fValue);
}

f32 SND_fn_fGetVolumeGroupValue(u8 ucGroup)
{
    const SND_st_SoundContext* c = g_pstSoundContext;
    const SND_st_VolumeLines* p = g_pstVolumeLines;
    if (!IsOn(c) || !p || ucGroup >= SND_C_ulVolumeGroupCount)
        return 0.0f;
    // While the override is on, group 0 answers the context's value. The table still takes writes
    // to group 0, and they show here once the override is 0 again.
    if (ucGroup == 0 && c->m_lGroup0Override != 0)
        return c->m_fGroup0OverrideValue;
    return SND_fn_fRealToFloat(&p->m_astGroups[ucGroup].m_rEngineValue);
}
