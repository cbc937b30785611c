// A world of the objects fixture with one of the renderer's own viewports
// (not the fixture's tokens) in use in it, and the engine's calls connected,
// for tests of what a viewport's camera reads of an object.
#pragma once

#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_viewport.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

namespace kova_test {

class RendererViewportTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        WOR_fn_vSetViewportSeam(nullptr);
        m_Context.Make();
        m_pViewport = REN_fn_pstCreateSizedViewport(640, 360, 0, 0);
        ASSERT_NE(m_pViewport, nullptr);
        m_pViewport->m_uwFlags |= REN_C_ulViewportInUse;
        ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld, m_pViewport), 0);
    }
    void TearDown() override
    {
        m_Context.Undo();
        // The viewport is in use: the world's free leaves it to its maker.
        WorldObjectsTest::TearDown();
        REN_fn_vFreeViewport(m_pViewport);
    }

    EngineCallContext m_Context;
    REN_st_Viewport* m_pViewport = nullptr;
};

}  // namespace kova_test
