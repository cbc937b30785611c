/*
 * Implements the lifetime and texture handling of the pooled menu objects, with a registry of live
 * materials beside them. A material enters the registry when constructed and leaves it when
 * destroyed, so a bare pointer can be checked without being dereferenced. A texture object owns a
 * heap slot the loader writes into: Load hands over the slot's address, pstGetTexture reads it,
 * and the size reads 0 until it is filled. Trimming leaves the pools disabled, so later objects
 * come from the heap until a pool is enabled again.
 */
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_log.h"

KELST_DEFINE_POOL(GUI_cl_Image)
KELST_DEFINE_POOL(GUI_cl_Text)
KELST_DEFINE_POOL(GUI_cl_RectShape)
KELST_DEFINE_POOL(GUI_cl_Material)
KELST_DEFINE_POOL(GUI_cl_Texture)

namespace {

// A function-local static is built on first use, so a material constructed during static
// initialisation elsewhere still finds the list ready.
std::vector<const kelst::Material*>& Materials()
{
    static std::vector<const kelst::Material*> s_apoMaterials;
    return s_apoMaterials;
}

// Takes a void pointer so that it can also serve as the loader's idle callback. The texture goes
// first, since its pointer is read out of the slot.
void ReleaseTextureSlot(void* pSlot)
{
    TEX_st_Texture** ppstSlot = static_cast<TEX_st_Texture**>(pSlot);
    GUI_fn_vReleaseImageTexture(*ppstSlot);
    delete ppstSlot;
}

}  // namespace

GUI_cl_Material::GUI_cl_Material()
{
    Materials().push_back(this);
}

GUI_cl_Material::~GUI_cl_Material()
{
    if (m_pstRenderMaterial)
        MAT_fn_lReleaseMaterial(m_pstRenderMaterial);
    std::vector<const kelst::Material*>& apoMaterials = Materials();
    auto it = std::find(apoMaterials.begin(), apoMaterials.end(), this);
    // Order carries no meaning here, so the last entry fills the gap: removing B from {A, B, C, D}
    // leaves {A, D, C}.
    if (it != apoMaterials.end()) {
        *it = apoMaterials.back();
        apoMaterials.pop_back();
    }
}

bool GUI_fn_bIsMaterialRegistered(const kelst::Material* poMaterial)
{
    const std::vector<const kelst::Material*>& apoMaterials = Materials();
    return std::find(apoMaterials.begin(), apoMaterials.end(), poMaterial) != apoMaterials.end();
}

u32 GUI_fn_ulMaterialCount()
{
    return static_cast<u32>(Materials().size());
}

// A failed allocation leaves the slot null instead of throwing, so the members test it before use.
GUI_cl_Texture::GUI_cl_Texture() : m_ppstSlot(new (std::nothrow) TEX_st_Texture*(nullptr)) {}

GUI_cl_Texture::~GUI_cl_Texture()
{
    if (!m_ppstSlot)
        return;
    // A texture already written can go now; an empty slot may still have a
    // request queued that will write it.
    if (*m_ppstSlot || !m_bLoadRequested || !LOA_fn_pGetLoader())
        ReleaseTextureSlot(m_ppstSlot);
    else
        LOA_fn_vDisposeWhenIdle(&ReleaseTextureSlot, m_ppstSlot);
}

bool GUI_cl_Texture::Load(const kelst::FileKey* poFileKey)
{
    const GUI_cl_FileKey* poKey = dynamic_cast<const GUI_cl_FileKey*>(poFileKey);
    const BIG_Key ulKey = poKey ? poKey->ulGetKey() : GUI_cl_FileKey::C_ulNoKey;
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    const s32 lIndex = ulKey == 0 ? -1 : BIG_fn_lKeyToIndex(ulKey);
    // A filled slot refuses a second load: the loader's write would lose the first texture's
    // pointer, and its count with it.
    if (!m_ppstSlot || !poLoader || lIndex < 0 || *m_ppstSlot)
        return false;
    // The slot is drawn and released as a texture: a menu file's key naming
    // anything else is refused, here and by the loader at the entry it loads.
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(ulKey);
    if (uwType != TEX_C_uwTypeTexture && uwType != TEX_C_uwTypeCubeTexture) {
        Trov::LogF(Trov::LogError, "GUI: texture key 0x%08x names a resource of type %u; not loaded\n", ulKey,
                   u32(uwType));
        return false;
    }
    m_bLoadRequested = poLoader->bLoadIndex(lIndex, 1, nullptr, reinterpret_cast<void**>(m_ppstSlot), uwType);
    return m_bLoadRequested;
}

TEX_st_Texture* GUI_cl_Texture::pstGetTexture() const
{
    return m_ppstSlot ? *m_ppstSlot : nullptr;
}

bool GUI_cl_Texture::bTakeTexture(TEX_st_Texture* pstTexture)
{
    // A texture put in now would be overwritten when the queued load completes. Without a loader
    // nothing will write the slot, so an old request no longer blocks.
    if (!m_ppstSlot || (m_bLoadRequested && !*m_ppstSlot && LOA_fn_pGetLoader()))
        return false;
    // When the same texture is put in again, the count the caller took beforehand keeps it alive
    // through this release.
    GUI_fn_vReleaseImageTexture(*m_ppstSlot);
    *m_ppstSlot = pstTexture;
    m_bLoadRequested = false;
    return true;
}

kelst::UInt32 GUI_cl_Texture::GetWidth() const
{
    const TEX_st_Texture* pstTexture = pstGetTexture();
    return pstTexture ? pstTexture->m_uwWidth : 0;
}

kelst::UInt32 GUI_cl_Texture::GetHeight() const
{
    const TEX_st_Texture* pstTexture = pstGetTexture();
    return pstTexture ? pstTexture->m_uwHeight : 0;
}

void GUI_fn_vReleaseImageTexture(TEX_st_Texture* pstTexture)
{
    // A render target's texture too: the texture release frees one with its
    // last holder, its pool among them.
    TEX_fn_vReleaseTexture(pstTexture);
}

void GUI_fn_vTrimObjectPools()
{
    for (kelst::MemoryPoolImpl* poPool : {&GUI_cl_Material::GetPool(), &GUI_cl_Texture::GetPool(),
                                          &GUI_cl_Image::GetPool(), &GUI_cl_Text::GetPool(),
                                          &GUI_cl_RectShape::GetPool()}) {
        poPool->SetEnabled(false);
        poPool->ReleaseUnusedChunks();
    }
}
