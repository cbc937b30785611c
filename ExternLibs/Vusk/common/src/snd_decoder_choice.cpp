/*
 * Picks the decoder that matches a sound's data format and passes the creation on to it, handing
 * its result back unchanged; a format with no decoder yields -1, leaves *ppTool as it was and is
 * reported through the first-report filter.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <cstdio>

s32 SND_fn_pCreateDecoderTool(CDecoderTool** ppTool, const SToolFormat& stFormat, u32 ulDataFormat,
                              const SNDObjectHandle& hData)
{
    switch (ulDataFormat) {
    case SND_C_ulFormatPcm:
        return SND_fn_lCreatePcmDecoder(ppTool, stFormat, hData);
    case SND_C_ulFormatAdpcm:
        return SND_fn_lCreateAdpcmDecoder(ppTool, stFormat, hData);
    case SND_C_ulFormatIma:
        return SND_fn_lCreateImaDecoder(ppTool, stFormat, hData);
    case SND_C_ulFormatOggVorbis:
        return SND_fn_lCreateOggDecoder(ppTool, stFormat, hData);
    default: {
        // Met at every start of a voice of such data; the player names the
        // sound.
        if (SND_fn_bFirstReport(SND_C_ulReportDataFormat, ulDataFormat)) {
            // The longest text, with a ten-digit format, takes 38 bytes with its terminator.
            char szText[64];
            std::snprintf(szText, sizeof szText, "Unknown sound data format %u.", ulDataFormat);
            SND_fn_vDisplayError(24, szText);
        }
        return -1;
    }
    }
}
