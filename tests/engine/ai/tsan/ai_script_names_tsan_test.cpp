// Owners free what scripts named on their own tasks (a loader forgetting a
// loaded material, a texture's last holder on Draw) while the AI task asks
// the scripts' notes about the same addresses and gives them out again.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_script_names.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace kova_test {
namespace {

using ScriptNamesTsan = AiLoadTest;

bool IsLoadedMaterial(const void* p, u32)
{
    return AI_fn_uwGetResourceType(p) == AI_C_uwTypeMaterial;
}

bool IsLiveTexture(const void* p, u32)
{
    return TEX_fn_bIsLiveTexture(p);
}

bool TextureLivesAt(const void* p)
{
    return TEX_fn_bIsLiveTexture(p);
}

bool Anything(const void*, u32)
{
    return true;
}

// The loader's task loads and forgets materials under one key and frees
// textures, each free noted, while the AI task names whatever lives at the
// addresses the loader shows and gives and frees textures of its own. The
// loader gives nothing, so what the notes answer about the AI task's own
// textures is fixed whatever the loader does meanwhile: its live texture,
// given, is named; once freed, its address names nothing.
TEST_F(ScriptNamesTsan, OwnersFreeOnTheirTasksWhileTheAITaskNamesAndGives)
{
    AddThing(0x41, AI_C_uwTypeMaterial);
    Open();
    AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
    TEX_fn_vSetFreeListener(&AI_fn_vScriptNamedThingFreed);
    BIG_fn_vSetForgetListener(&AI_fn_vScriptNamedThingFreed);
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenTexture, &TextureLivesAt);
    const s32 lIndex = BIG_fn_lKeyToIndex(0x41);
    constexpr int kRounds = 3000;
    std::atomic<const void*> pMaterialNow{nullptr};
    std::atomic<const void*> pTextureNow{nullptr};
    std::atomic<bool> bDone{false};
    std::thread oLoader([&] {
        for (int i = 0; i < kRounds; ++i) {
            MAT_st_Material* m = MAT_fn_pstCreateMaterial(1);
            m->m_uwRefCount = 1;
            BIG_fn_bSetLoadedObject(lIndex, m);
            pMaterialNow.store(m);
            TEX_st_Texture* t = TEX_fn_pstCreateEmptyTexture();
            t->m_ucFlags |= TEX_C_ucFlagNotRegistered;
            TEX_fn_bHoldTexture(t);
            pTextureNow.store(t);
            std::this_thread::yield();
            TEX_fn_vReleaseTexture(t);
            MAT_fn_lReleaseMaterial(m);  // forgotten by the loader, then freed
        }
        bDone.store(true);
    });
    u32 ulWrong = 0;
    while (!bDone.load()) {
        // The loader's things: the answers race with its frees by design.
        (void)AI_fn_bScriptNameHolds(pMaterialNow.load(), &IsLoadedMaterial);
        (void)AI_fn_bScriptNameHolds(pTextureNow.load(), &IsLiveTexture);
        (void)AI_fn_bScriptNameIsStale(pTextureNow.load());
        // The AI task's own texture.
        TEX_st_Texture* t = TEX_fn_pstCreateEmptyTexture();
        t->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        TEX_fn_bHoldTexture(t);
        AI_fn_vGivenToScripts(t, AI_C_ucGivenTexture);
        ulWrong += AI_fn_bScriptNameHolds(t, &IsLiveTexture) ? 0u : 1u;
        TEX_fn_vReleaseTexture(t);
        ulWrong += AI_fn_bScriptNameIsStale(t) ? 0u : 1u;
        ulWrong += AI_fn_bScriptNameHolds(t, &Anything) ? 1u : 0u;
    }
    oLoader.join();
    TEX_fn_vSetFreeListener(nullptr);
    BIG_fn_vSetForgetListener(nullptr);
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenTexture, nullptr);
    EXPECT_EQ(ulWrong, 0u) << "the notes answered wrongly about the AI task's own textures";
}

}  // namespace
}  // namespace kova_test
