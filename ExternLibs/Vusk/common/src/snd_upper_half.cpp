/*
 * Holds the table of calls through which other code reaches the upper half of the sound engine,
 * and gives helpers that read options, queue resource notifications and look up loaded resources
 * and their tracks. The table is one object for the whole program: it is replaced as a whole and
 * handed out by reference, so a caller sees whichever table was set last. The decimal option
 * reader builds on the plain one, which settles whether a key is present.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"

#include "trov/core/trov_cell.h"
#include "trov/core/trov_number.h"
#include "trov/core/trov_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

SND_st_UpperHalfCalls g_stCalls;

}  // namespace

void SND_fn_vSetUpperHalfCalls(const SND_st_UpperHalfCalls* pCalls)
{
    // Null puts back a default-made table rather than keeping the calls set before.
    g_stCalls = pCalls ? *pCalls : SND_st_UpperHalfCalls{};
}

const SND_st_UpperHalfCalls& SND_fn_stUpperHalfCalls()
{
    return g_stCalls;
}

bool SND_fn_bGetOptions(const char* szSection, const char* szKey, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return false;
    // An absent key reads as the default text.
    Trov::StrCopy(ulSize, "None", szBuffer, ulSize);
    SND_fn_bReadOptionsFile(szSection, szKey, szBuffer, ulSize);
    // The reader's own result is not used: the text left in the buffer decides. A key whose value
    // is written as None therefore counts as absent too.
    return SND_fn_lStriCmp(szBuffer, "None") != 0;
}

bool SND_fn_bGetDecimalOption(const char* szSection, const char* szKey, SND_st_DecimalOption* pOption)
{
    if (!pOption)
        return false;
    *pOption = SND_st_DecimalOption{};
    // The file's reader cuts a value to the buffer without a word, and a cut
    // number reads as another: the buffer grows until the value leaves room
    // in it, so the walk is bounded by the value's own length.
    constexpr u32 kMostValueBytes = 1u << 30;
    std::vector<char> oText(64);
    for (;;) {
        if (!SND_fn_bGetOptions(szSection, szKey, oText.data(), u32(oText.size())))
            return false;
        // A value that fills the buffer exactly may have been cut, so one byte must stay free. A
        // value of 70 characters fills 64 bytes, is read again into 128, and 71 is below 128, so
        // the walk ends.
        if (std::strlen(oText.data()) + 1 < oText.size() || oText.size() >= kMostValueBytes)
            break;
        oText.assign(oText.size() * 2, '\0');
    }
    const char* szText = oText.data();
    const char* szEnd = szText;
    pOption->m_lValue = Trov::TextToS32(szText, &szEnd);
    // If the parser did not move past the start there was no number. The function still returns
    // true, since the key is present, so callers must look at m_bNumber before using m_lValue.
    pOption->m_bNumber = szEnd != szText;
    constexpr size_t kQuotedChars = 40;
    static_assert(kQuotedChars + sizeof "\xE2\x80\xA6" <= sizeof pOption->m_szQuoted);
    const size_t ulLength = std::strlen(szText);
    // Up to 40 characters are quoted whole; 41 become the first 40 bytes and an ellipsis of three
    // bytes, which with the final zero needs 44 bytes.
    if (ulLength <= kQuotedChars)
        std::memcpy(pOption->m_szQuoted, szText, ulLength + 1);
    else
        std::snprintf(pOption->m_szQuoted, sizeof pOption->m_szQuoted, "%.*s\xE2\x80\xA6", int(kQuotedChars), szText);
    return true;
}

s32 SND_fn_lGetResVoiceState(const _tdstBlockResourceMem* pRes)
{
    return pRes ? SND_fn_lGetResourceChannelMode(pRes) : 0;
}

void SND_fn_vGetPackageStreamFileName(u32 ulId, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return;
    std::snprintf(szBuffer, ulSize, "%s", SND_fn_pGetPackageStreamFileName(ulId));
}

void SND_fn_vQueueResourceNotification(u32 ulKey, const SND_st_ResourceNotification& rRecord)
{
    sndCMap* pMap = SND_fn_pGetResourceNotificationMap();
    sndCMapNode* pNode = pMap ? pMap->Find(ulKey) : nullptr;
    // The map's head node stands for a key that was not found, so it is turned away like null. The
    // record is then dropped after the report.
    if (!pNode || pNode == pMap->GetHead() || !pNode->m_pValue) {
        // Every play of a notifying sound meets it: a key is said once.
        if (SND_fn_bFirstReport(SND_C_ulReportNotificationKey, ulKey)) {
            char szText[112];
            std::snprintf(szText, sizeof szText,
                          "Notifying resource found but no Resource Notification callback defined. Key: %d.",
                          static_cast<s32>(ulKey));
            SND_fn_vDisplayErrorEx(8, szText, SND_C_ulErrorLevelError);
        }
        return;
    }
    auto* pArray = static_cast<SND_st_ResourceNotificationArray*>(pNode->m_pValue);
    // The count is taken before the array grows because it is the index of the new last element.
    // If Resize fails, the record is dropped.
    const u32 ulCount = pArray->GetCount();
    if (pArray->Resize(ulCount + 1))
        (*pArray)[ulCount] = rRecord;
}

const _tdstBlockResourceMem* SND_fn_pstGetLoadedResource(u32 ulResource)
{
    if (!ulResource)
        return nullptr;
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(SND_fn_pGetEntryObject(ulResource));
    // An entry that exists but is not marked loaded reads as null, so callers need a single check.
    return pRes && pRes->m_ulLoaded ? pRes : nullptr;
}

const SND_st_TrackRecord* SND_fn_pstGetTrackRecord(const _tdstBlockResourceMem* pRes, u32 ulTrack)
{
    if (!pRes || pRes->m_ulType != SND_C_ulResourceMultitrack)
        return nullptr;
    // The track count is the low 16 bits of its word: 0x00030004 gives 4 tracks, numbered 0 to 3,
    // and track 4 gets null.
    const u32 ulCount = SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackTrackCountOffset) & 0xFFFF;
    const auto* pTracks =
        Trov::CellToPointer<const SND_st_TrackRecord>(SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackTrackListOffset));
    return pTracks && ulTrack < ulCount ? pTracks + ulTrack : nullptr;
}
