// The notes of things scripts were given: after a free at an address, what
// a hand-out there must be for a kept number to name something again.
#include "engine/ai/ai_script_names.h"

#include "engine/ai/ai_model.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

// Owners by address: the test's own blocks, which no engine owner frees, so
// the process-wide notes hold nothing else about them whatever ran before.
alignas(16) u8 g_aucThings[16][16];
u8 g_ucShapesLive = 0;    // bit i: a shape lives at thing i

u32 IndexOf(const void* p)
{
    return u32(static_cast<const u8*>(p) - &g_aucThings[0][0]) / 16;
}
bool ShapeLives(const void* p)
{
    return (g_ucShapesLive >> IndexOf(p)) & 1u;
}
bool TextureLives(const void*)
{
    return false;
}
bool ShapeCheck(const void* p, u32)
{
    return ShapeLives(p);
}

TEST(ScriptNames, AfterAFreeOnlyAThingOfAToldKindGivenThereNamesAgain)
{
    g_ucShapesLive = 0;  // a repeated run finds no shape of the last one
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenShape, &ShapeLives);
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenTexture, &TextureLives);
    struct Case {
        const char* szWhat;
        bool bFreed;           // a thing there was freed before the new shape came
        bool bShapeWhenGiven;  // the hand-out gives the new shape (else a thing no owner knows)
        u8 ucGiven;            // the kinds the hand-out says (0: none)
        bool bNamed;           // whether the new shape is named
    };
    const Case cases[] = {
        {"nothing was freed there: the owner decides", false, true, 0, true},
        {"freed, and the new shape never given", true, true, 0, false},
        {"freed, the new shape given as a shape", true, true, AI_C_ucGivenShape, true},
        {"freed, the new shape given as an untyped address", true, true, AI_C_ucGivenAny, true},
        {"freed, the new shape given as a texture, which the texture owner denies", true, true, AI_C_ucGivenTexture,
         false},
        {"freed, a thing no owner knows given there before the shape came", true, false, AI_C_ucGivenAny, false},
    };
    u32 i = 0;
    for (const Case& c : cases) {
        const void* p = g_aucThings[i];
        if (c.bFreed)
            AI_fn_vScriptNamedThingFreed(p);
        if (c.bShapeWhenGiven)
            g_ucShapesLive |= u8(1u << i);
        AI_fn_vGivenToScripts(p, c.ucGiven);
        g_ucShapesLive |= u8(1u << i);
        EXPECT_EQ(AI_fn_bScriptNameHolds(p, &ShapeCheck), c.bNamed) << c.szWhat;
        EXPECT_EQ(AI_fn_bScriptNameIsStale(p), !c.bNamed) << c.szWhat;
        ++i;
    }
    // Named again, the address is noted anew by the next free.
    AI_fn_vScriptNamedThingFreed(g_aucThings[2]);
    EXPECT_FALSE(AI_fn_bScriptNameHolds(g_aucThings[2], &ShapeCheck)) << "the given shape's own free";
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenShape, nullptr);
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenTexture, nullptr);
}

// Models are a told kind, the model table their owner. After a model was
// freed at an address, the model made there is named again only when it is
// handed out as a model (or untyped) while the table holds it: handed out as
// another kind, or once it left the table, the address names nothing. And a
// model's own free leaves the note, whatever was given there.
TEST(ScriptNames, AModelIsNamedAgainOnlyWhenGivenAsAModelTheTableHolds)
{
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenModel, &AI_fn_bIsModel);
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenTexture, &TextureLives);
    const AI_tdpfnIsLive isModel = [](const void* p, u32) { return AI_fn_bIsModel(p); };
    const struct {
        const char* szWhat;
        u8 ucGiven;
        bool bLeftTheTable;  // released before the hand-out
        bool bNamed;
    } cases[] = {
        {"given as a model", AI_C_ucGivenModel, false, true},
        {"given untyped", AI_C_ucGivenAny, false, true},
        {"given as a texture, which the texture owner denies", AI_C_ucGivenTexture, false, false},
        {"given as a model after it left the table", AI_C_ucGivenModel, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        AI_st_Model* m = AI_fn_pstNewModel();
        ASSERT_NE(m, nullptr);
        m->m_wRefCount = 1;
        // What a script kept of a model freed here before.
        AI_fn_vScriptNamedThingFreed(m);
        if (c.bLeftTheTable)
            AI_fn_vReleaseModel(m);
        AI_fn_vGivenToScripts(m, c.ucGiven);
        EXPECT_EQ(AI_fn_bScriptNameHolds(m, isModel), c.bNamed);
        if (!c.bLeftTheTable) {
            AI_fn_vReleaseModel(m);
            EXPECT_TRUE(AI_fn_bScriptNameIsStale(m)) << "the model's own free";
        }
        EXPECT_FALSE(AI_fn_bScriptNameHolds(m, isModel));
    }
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenModel, nullptr);
    AI_fn_vSetScriptKindOwner(AI_C_ucGivenTexture, nullptr);
}

}  // namespace
}  // namespace kova_test
