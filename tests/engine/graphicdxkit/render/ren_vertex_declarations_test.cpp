// The renderer state is made with the driver's vertex declarations: the
// mesh layouts and their twins are there for the first draw.
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/render/ren_state.h"

namespace {

class REN_Declarations : public GDRV_Test {
protected:
    void TearDown() override
    {
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
};

TEST_F(REN_Declarations, TheRendererStateMakesTheMeshLayoutsDeclarations)
{
    ASSERT_TRUE(Create());
    EXPECT_EQ(Driver()->m_uwDeclarationCount, 0);
    ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
    ASSERT_EQ(Driver()->m_uwDeclarationCount, GDRV_C_ulDeclarationCount);
    for (u32 code : {0u, 1u, 5u, 10u, 15u, 21u, 27u, 34u, 40u, 46u, 47u, 52u})
        EXPECT_NE(Driver()->m_ppDeclarations[code], nullptr) << code;
}

}  // namespace
