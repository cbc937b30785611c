// Arbitrary bytes as the payload of a volume-lines entry (first byte even)
// or a mix preset entry (first byte odd), read through the load buffer as
// the loader offers it. A read must end in a table or preset, or a refusal
// with the buffer overrun; never a read outside the entry, never counts
// beyond the table's room.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/sound/snd_mix_presets.h"
#include "engine/sound/snd_volume_lines.h"
#include "tools/lib/big_writer.h"
#include "fuzz/fuzz_outcome.h"

namespace {

void Check(bool b)
{
    if (!b)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const bool bLines = (data[0] & 1) == 0;
    KovaTools::Bytes entry = KovaTools::MakeEntry(KovaTools::Bytes(data + 1, data + size));
    LOA_st_EntryHeader header;
    if (!LOA_fn_bParseEntryHeader(entry.data(), 0, static_cast<u32>(entry.size()), &header))
        return 0;
    LOA_st_LoadBuffer buffer;
    buffer.vAttach(&header);
    if (bLines) {
        auto pLines = std::make_unique<SND_st_VolumeLines>();
        SND_fn_vResetVolumeLines(pLines.get());
        const bool bRead = SND_fn_bReadVolumeLines(pLines.get(), &buffer);
        FuzzOutcome("volume lines", bRead);
        Check(bRead != LOA_fn_bIsOverrun(&buffer));
        Check(bRead == (pLines->m_ucLoaded == 1));
        Check(pLines->m_ucGroupCount <= SND_C_ulVolumeGroupCount && pLines->m_ucLineCount <= SND_C_ulVolumeLineCount &&
              pLines->m_ucChannelCount <= SND_C_ulSoundChannelCount);
    } else {
        SND_st_MixPreset stPreset{};
        const bool bRead = SND_fn_bReadMixPreset(&stPreset, &buffer);
        FuzzOutcome("mix preset", bRead);
        Check(!bRead || stPreset.m_ucPriority <= SND_C_ucTopMixPriority);
        Check(!bRead || (stPreset.m_ucFlags & 1));
    }
    buffer.vReset();
    return 0;
}
