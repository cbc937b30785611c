// Arbitrary bytes as light records or environment records one after
// another in one resource entry, as game objects hold them: the first byte
// chooses the kind, the rest is the entry. Each record is read and skipped
// over fresh cursors: a record the reader takes whole must be passed over by
// the skip to the same place, and an environment record cut short must leave
// the environment as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "fuzz/fuzz_outcome.h"

namespace {

void Check(bool b)
{
    if (!b)
        std::abort();
}

bool SamePlace(const LOA_st_LoadBuffer& a, const LOA_st_LoadBuffer& b)
{
    return a.m_ulCursor == b.m_ulCursor && a.m_lReferenceCursor == b.m_lReferenceCursor;
}

void Lights(LOA_st_LoadBuffer* read, LOA_st_LoadBuffer* skip)
{
    for (int i = 0; i < 64 && !LOA_fn_bIsOverrun(read) && LOA_fn_ulRemaining(read) > 0; ++i) {
        LGT_st_Light* pLight = LGT_fn_pstCreateLight();
        Check(pLight != nullptr);
        u32 ulRead = 0, ulSkipped = 0;
        const bool bRead = LGT_fn_bReadLightFrom(read, &ulRead, pLight);
        FuzzOutcome("light", bRead);
        const bool bSkipped = LGT_fn_bSkipLight(skip, &ulSkipped);
        Check(ulRead == ulSkipped);
        if (bRead)
            Check(bSkipped && SamePlace(*read, *skip));
        LGT_fn_vFreeLight(pLight);
        if (!bRead)
            break;
    }
}

void Environments(LOA_st_LoadBuffer* read, LOA_st_LoadBuffer* skip)
{
    auto pEnvironment = std::make_unique<ENV_st_Environment>();
    auto pBefore = std::make_unique<ENV_st_Environment>();
    ENV_fn_vInitEnvironment(pEnvironment.get());
    for (int i = 0; i < 64 && !LOA_fn_bIsOverrun(read) && LOA_fn_ulRemaining(read) > 0; ++i) {
        std::memcpy(static_cast<void*>(pBefore.get()), pEnvironment.get(), sizeof(ENV_st_Environment));
        const u8 ucRead = ENV_fn_ucReadEnvironmentFrom(read, pEnvironment.get());
        const u8 ucSkipped = ENV_fn_ucSkipEnvironment(skip);
        Check(ucRead == ucSkipped && LOA_fn_bIsOverrun(read) == LOA_fn_bIsOverrun(skip));
        FuzzOutcome("environment", !LOA_fn_bIsOverrun(read), "runs past its entry");
        if (LOA_fn_bIsOverrun(read)) {
            Check(std::memcmp(pBefore.get(), pEnvironment.get(), sizeof(ENV_st_Environment)) == 0);
            break;
        }
        Check(SamePlace(*read, *skip));
        ENV_fn_vEvaluateEnvironment(pEnvironment.get(), static_cast<f32>(i % 17) / 16.0f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 14))
        return 0;
    const bool bLights = (data[0] & 1) == 0;
    std::vector<u8> raw(data + 1, data + size);
    LOA_st_EntryHeader header;
    const bool bEntry = LOA_fn_bParseEntryHeader(raw.data(), 0, static_cast<u32>(raw.size()), &header);
    FuzzOutcome("entry header", bEntry);
    if (!bEntry)
        return 0;
    LOA_st_LoadBuffer read, skip;
    read.vAttach(&header);
    skip.vAttach(&header);
    if (bLights)
        Lights(&read, &skip);
    else
        Environments(&read, &skip);
    read.vReset();
    skip.vReset();
    return 0;
}
