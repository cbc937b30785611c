#pragma once
// Lights in memory for the light selections: a renderer state on the
// headless device with a table of per-frame camera-space rows, and lights
// that each own a row at a given distance from the camera.
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"

#include <deque>
#include <vector>

class REN_LightingTest : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_p = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_p, nullptr);
        m_astRows.resize(256);
        m_p->m_pstLightRows = m_astRows.data();
        m_p->m_uwLightRowCount = static_cast<u16>(m_astRows.size());
    }
    void TearDown() override
    {
        m_p->m_pstLightRows = nullptr;
        m_p->m_uwLightRowCount = 0;
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    // A light of the kind whose camera-space position lies fDistance ahead.
    LGT_st_Light* Light(u8 ucKind, f32 fDistance, u16 uwFlags = 0)
    {
        LGT_st_Light& st = m_astLights.emplace_back();
        st.m_ucKind = ucKind;
        st.m_ucGroup = 1;
        st.m_uwFlags = uwFlags;
        st.m_uwFrameRow = static_cast<u16>(m_astLights.size() - 1);
        m_astRows[st.m_uwFrameRow].m_stPosition = {0.0f, fDistance, 0.0f};
        m_astRows[st.m_uwFrameRow].m_fPositionW = 1.0f;
        return &st;
    }
    // The shadow-casting sun of the frame, in light group 1.
    LGT_st_Light* Sun()
    {
        LGT_st_Light* p = Light(LGT_C_ucKindDirectional, 1000.0f, LGT_C_uwSun);
        m_p->m_pstShadowLight = p;
        return p;
    }
    std::vector<LGT_st_Light*> Chosen() const
    {
        return {m_p->m_apstChosenLights, m_p->m_apstChosenLights + m_p->m_ucLightCount};
    }

    REN_st_RendererState* m_p = nullptr;
    std::vector<LGT_st_LightFrameData> m_astRows;
    std::deque<LGT_st_Light> m_astLights;
};
