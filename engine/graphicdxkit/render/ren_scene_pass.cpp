// The scene pass of a viewport. Built so far: the view transforms that every
// pass and object draw path derives from the current camera and rectangle.
#include "engine/graphicdxkit/render/ren_render.h"

#include "engine/foundation/mth_matrix.h"

void REN_fn_vSetViewTransforms(const MTH_st_Matrix* pstView, REN_st_RendererState* p)
{
    if (!p)
        return;
    p->m_fAspect = REN_g_bAspectRatioOverride
                       ? REN_g_fAspectRatio
                       : static_cast<f32>(p->m_uwRectWidth) / static_cast<f32>(p->m_uwRectHeight);
    const REN_st_Camera* pCamera = p->m_pstCamera;
    if (pCamera) {
        if (p->m_ulCameraKind == 1)
            MTH_fn_vOrthoProjection(&p->m_mProjection, pCamera->m_fFar, pCamera->m_fNear, p->m_fAspect, 1.0f);
        else if (p->m_pstObjectView && p->m_pstViewport)
            REN_fn_vGetViewportProjection(&p->m_mProjection, p->m_pstViewport);
        else
            MTH_fn_vPerspectiveProjection(&p->m_mProjection, pCamera->m_fFieldOfView, p->m_fAspect, pCamera->m_fNear,
                                          pCamera->m_fFar);
    }
    MTH_fn_vSetIdentity(&p->m_mScreen);
    p->m_mScreen.m[0][0] = p->m_uwRectWidth * 0.5f;
    p->m_mScreen.m[1][1] = -(p->m_uwRectHeight * 0.5f);
    p->m_mScreen.m[3][0] = p->m_uwRectX + p->m_uwRectWidth * 0.5f;
    p->m_mScreen.m[3][1] = p->m_uwRectY + p->m_uwRectHeight * 0.5f;
    if (pstView)
        p->m_mView = *pstView;
    else if (pCamera)
        REN_fn_vInvertMatrix(pCamera->m_pstTransform ? pCamera->m_pstTransform : &pCamera->m_stOwnTransform,
                             &p->m_mView);
    else
        MTH_fn_vSetIdentity(&p->m_mView);
    REN_fn_vInvertMatrix(&p->m_mView, &p->m_mCameraWorld);
    MTH_fn_vMul4x4(&p->m_mView, &p->m_mProjection, &p->m_mViewProjection);
    MTH_fn_vTransposeMatrix(&p->m_mViewProjection, &p->m_mViewProjectionT);
    MTH_fn_vTransposeMatrix(&p->m_mProjection, &p->m_mProjectionT);
}

// Not built yet: the scene pass draws nothing.
void REN_fn_vDrawScene(u32, u32) {}
