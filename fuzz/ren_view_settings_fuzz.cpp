// Arbitrary bytes as the payload of a view-settings entry (type 16880): the
// first four bytes are the version, so every version meets every length.
// Loaded through the loader, the entry must give a record or a clean
// refusal, never a read past its end; a version above the newest must be
// refused. A record that loads is applied to a blender and blended, and
// everything is given back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "fuzz/fuzz_drive.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr BIG_Key kFuzzed = 0x10;

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-view-settings-fuzz")
    {
        LOA_fn_lRegisterType(&REN_fn_pstLoadViewSettings, REN_C_uwTypeViewSettings);
    }
};

void Blend(REN_st_ViewSettings* pSettings)
{
    REN_st_ViewBlender* pBlender = ENG_fn_pNewZeroed16<REN_st_ViewBlender>();
    if (!pBlender)
        return;
    REN_fn_vInitViewBlender(pBlender);
    REN_fn_vApplyViewSettingsMasked(pBlender, pSettings, 0.5f);
    REN_fn_pAddViewSettingsOverride(pBlender, pSettings, 1, 0);
    REN_fn_lAddViewSettingsCopy(pSettings, pBlender);
    for (int i = 0; i < 3; ++i)
        REN_fn_vUpdateViewBlender(pBlender, 0.3f);
    REN_fn_vFreeViewBlender(pBlender);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static Harness h;
    KovaTools::BigFileWriter w;
    w.Add(kFuzzed, REN_C_uwTypeViewSettings, KovaTools::MakeEntry(KovaTools::Bytes(data, data + size)));
    if (h.OpenArchive(w.Build())) {
        auto* pSettings = static_cast<REN_st_ViewSettings*>(FuzzLoad(kFuzzed, 1));
        u32 ulVersion = 0;
        if (size >= 4)
            ulVersion = u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24;
        if (pSettings && (size < 4 || ulVersion > REN_C_ulNewestViewSettingsVersion))
            std::abort();
        if (pSettings) {
            Blend(pSettings);
            REN_fn_vReleaseViewSettings(pSettings);
        }
    }
    FuzzDrive::CloseArchive();
    return 0;
}
