/*
 * Reads the part list out of a loaded theme resource, answering either a pointer with a count
 * above 0 or null with a count of 0.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"


const SND_st_ThemePartRecord* SND_fn_pstGetThemeParts(const _tdstBlockResourceMem* pTheme, u32* pulCount)
{
    *pulCount = 0;
    if (!pTheme || pTheme->m_ulType != SND_C_ulResourceTheme)
        return nullptr;
    const auto* pParts =
        Trov::CellToPointer<const SND_st_ThemePartRecord>(SND_fn_ulResourceWord(pTheme, SND_C_ulThemePartListOffset));
    if (pParts)
        *pulCount = SND_fn_ulResourceWord(pTheme, SND_C_ulThemePartCountOffset);
    return *pulCount ? pParts : nullptr;
}

const _tdstBlockResourceMem* SND_fn_pstGetFirstThemePart(const _tdstBlockResourceMem* pTheme)
{
    u32 ulCount = 0;
    const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(pTheme, &ulCount);
    // A non-null list holds at least one record, so index 0 is in range; an empty theme answers
    // null.
    return pParts ? SND_fn_pstGetLoadedResource(pParts[0].m_ulPart) : nullptr;
}
