// Arbitrary bytes as a font entry (type 6612) beside the textures and the
// base material its key list can name, loaded through the loader, made the
// text context's font and used to lay out a string taken from the input.
// Every entry must end in a font or a clean refusal: no read outside the
// entry, nothing left behind.
#include "engine/exe/eng_module_calls.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "fuzz/fuzz_texture_archive.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static FuzzTextureHarness h("kova-font-fuzz");
    static const bool bConnected = [] {
        ENG_fn_vConnectModules();
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadFont, GDRV_C_uwTypeFont);
        return true;
    }();
    (void)bConnected;
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    // The first byte picks the layout's advance and ramp modes.
    const u8 ucModes = data[0];
    if (h.OpenArchive(FuzzTextureHarness::Archive(data + 1, size - 1, GDRV_C_uwTypeFont))) {
        auto* pst = static_cast<GDRV_st_Font*>(FuzzLoad(kFuzzEntry, 1));
        if (pst) {
            GDRV_st_TextContext* pstContext = GDRV_fn_pstCreateTextContext(92, 1.0f, kFuzzEntry);
            pstContext->m_lAdvanceMode = ucModes & 3;
            pstContext->m_fAspect = 1.0f;
            pstContext->m_ucRampMode = (ucModes >> 2) & 3;
            pstContext->m_fRampStart = 1.0f;
            pstContext->m_fRampEnd = 2.0f;
            // The glyph bytes of the entry's tail as the text.
            std::string text(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 64));
            text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
            GDRV_st_TextLayout st{};
            GDRV_fn_bLayOutString(pstContext, text.c_str(), 0, 0, &st);
            GDRV_fn_bLayOutString(pstContext, text.c_str(), 0.05f, 0.05f, &st);
            GDRV_fn_vFreeTextContext(pstContext);
        }
        GDRV_fn_vReleaseFont(pst);
        LOA_fn_vWaitForAllLoads();
    }
    FuzzDrive::CloseArchive();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
