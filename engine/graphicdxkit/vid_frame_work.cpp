// The video module's frame work: its engine calls and loading mode, the
// streams served and retired each frame, and the textures their frames fill.
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/graphicdxkit/vid_video_internal.h"

namespace {

// The calls as given (copied).
VID_st_EngineCalls g_stCalls{};

// The texture field the stream's frames go to; null without an attached
// material layer slot.
TEX_st_Texture** StreamSlot(const VID_st_Stream* pst)
{
    const auto pfnLayerSlot = g_stCalls.m_pfnLayerSlot;
    if (!pst->m_pstMaterial || !pfnLayerSlot)
        return nullptr;
    return pfnLayerSlot(pst->m_pstMaterial, pst->m_ucLayer, pst->m_ucTextureSlot);
}

}  // namespace

void VID_fn_vSetEngineCalls(const VID_st_EngineCalls* pstCalls)
{
    std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
    g_stCalls = pstCalls ? *pstCalls : VID_st_EngineCalls{};
}

const VID_st_EngineCalls& VID_fn_stEngineCalls()
{
    return g_stCalls;
}

u32 VID_fn_ulGetLoadingMode(const VID_st_VideoManager* pstManager)
{
    return pstManager ? pstManager->m_ulIOState.load() : VID_C_ulLoadingTimeSliced;
}

void VID_fn_vSetLoadingMode(VID_st_VideoManager* pstManager, u32 ulMode)
{
    if (pstManager)
        pstManager->m_ulIOState.store(ulMode);
}

void VID_fn_vUpdateVideos()
{
    VID_st_VideoManager* pstManager = VID_fn_pstGetVideoManager();
    if (!pstManager)
        return;
    std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
    if (!VID_fn_ucGetDecoderThreadOption() && pstManager->m_pstStreams)
        VID_fn_vServiceStreams(pstManager);
    VID_fn_vFreeRetiredStreams(pstManager);
    for (VID_st_Stream* pst = pstManager->m_pstStreams; pst; pst = pst->m_pstNext) {
        VID_cl_Movie* po = pst->m_poMovie;
        if (!po)
            continue;
        // A movie that opened on the loader thread gets its texture here.
        VID_fn_vCreateMovieTexture(po);
        if (!(pst->m_bAttachPending || po->bNeedsFrame()))
            continue;
        TEX_st_Texture** ppstSlot = StreamSlot(pst);
        TEX_st_Texture* pstTexture = po->pGetTexture();
        if (!ppstSlot || !pstTexture)
            continue;
        if (pst->m_bAttachPending) {
            TEX_fn_vReplaceTexture(pstTexture, ppstSlot);
            pst->m_bAttachPending = 0;
        }
        po->vCopyFrameToTexture(pstTexture);
    }
}

// Device loss: the movie's texture leaves its slot and goes; after the reset
// the movie makes a new one, which an empty slot takes again. The service
// thread may be at work on the same stream: the section orders them.
void VID_fn_vStreamDeviceRelease(void* pStream)
{
    std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
    VID_st_Stream* pst = static_cast<VID_st_Stream*>(pStream);
    VID_cl_Movie* po = pst->m_poMovie;
    TEX_st_Texture* pstTexture = po ? po->m_pstTexture : nullptr;
    TEX_st_Texture** ppstSlot = StreamSlot(pst);
    if (ppstSlot && pstTexture && *ppstSlot == pstTexture)
        TEX_fn_vReplaceTexture(nullptr, ppstSlot);
    if (pstTexture) {
        TEX_fn_vReleaseTexture(pstTexture);
        po->m_pstTexture = nullptr;
    }
}

void VID_fn_vStreamDeviceRestore(void* pStream)
{
    std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
    VID_st_Stream* pst = static_cast<VID_st_Stream*>(pStream);
    VID_cl_Movie* po = pst->m_poMovie;
    if (!po)
        return;
    if (!po->m_pstTexture)
        VID_fn_vCreateMovieTexture(po);
    TEX_st_Texture** ppstSlot = StreamSlot(pst);
    if (ppstSlot && !*ppstSlot && po->m_pstTexture)
        TEX_fn_vReplaceTexture(po->m_pstTexture, ppstSlot);
}
