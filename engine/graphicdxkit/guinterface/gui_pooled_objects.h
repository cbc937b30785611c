#pragma once
// The game's classes of the menu objects it draws or textures itself. A
// package load takes them from the game's own pools, sized by the package's
// counts (the load visitor reserves and enables them); an object made while
// its pool is disabled comes from the heap. Either way it goes back where it
// came from.
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "trov/core/trov_types.h"

struct MAT_st_Material;
struct TEX_st_Texture;

// Script overrides applied to the image's state at its next draw.
constexpr u32 GUI_C_ulImageOverrideUScale = 0x1;
constexpr u32 GUI_C_ulImageOverrideVScale = 0x2;
constexpr u32 GUI_C_ulImageOverrideUOffset = 0x4;
constexpr u32 GUI_C_ulImageOverrideVOffset = 0x8;
constexpr u32 GUI_C_ulImageOverridePosition = 0x10;
// Set with the position and read by nothing.
constexpr u32 GUI_C_ulImageOverridePositionToo = 0x20;
constexpr u32 GUI_C_ulImageOverrideRotation = 0x40;
constexpr u32 GUI_C_ulImageOverrideWidth = 0x80;
constexpr u32 GUI_C_ulImageOverrideHeight = 0x100;

class GUI_cl_Image : public kelst::Image {
    KELST_POOLED
public:
    // One quad into the image batch, with the pending overrides applied to
    // the state first; no shadow.
    void Draw() override;

    u32 m_ulPendingMask = 0;
    f32 m_fUScale = 1.0f;
    f32 m_fVScale = 1.0f;
    f32 m_fUOffset = 0.0f;
    f32 m_fVOffset = 0.0f;
    s16 m_wX = 0, m_wY = 0;
    s16 m_wWidth = 0, m_wHeight = 0;
    f32 m_fRotation = 0.0f;
};

class GUI_cl_Text : public kelst::Text {
    KELST_POOLED
public:
    // The pending move first, then the library's text.
    void Draw() override;

    // A move applied at the next draw.
    bool m_bMovePending = false;
    s16 m_wMoveX = 0, m_wMoveY = 0;
};

class GUI_cl_RectShape : public kelst::RectShape {
    KELST_POOLED
public:
    // The fill and the four border strips into the untextured batch; a
    // shape that does not fit the region whole draws nothing.
    void Draw() override;
};

// Beside the library's material, the engine's render material it is drawn
// with; every live one is in the material registry.
class GUI_cl_Material : public kelst::Material {
    KELST_POOLED
public:
    GUI_cl_Material();
    // Drops its count on the render material.
    ~GUI_cl_Material() override;

    MAT_st_Material* m_pstRenderMaterial = nullptr;
};

// The engine texture behind a library texture, loaded through the loader by
// the big-file key its file key names.
class GUI_cl_Texture : public kelst::Texture {
    KELST_POOLED
public:
    GUI_cl_Texture();
    // Releases the texture; one still being loaded is released once the
    // loader has written it.
    ~GUI_cl_Texture() override;
    // Requests the texture with a reference (it arrives with the loader's
    // next completions); no key, or a key the big file does not hold, loads
    // nothing.
    bool Load(const kelst::FileKey* poFileKey) override;
    kelst::UInt32 GetWidth() const override;
    kelst::UInt32 GetHeight() const override;

    TEX_st_Texture* pstGetTexture() const;
    // Takes over one reference of a texture in place of the current one
    // (a texture a script puts into an image); false while a load of its
    // own is still on its way.
    bool bTakeTexture(TEX_st_Texture* pstTexture);

private:
    // The loader's slot: a block of its own, so that a request still queued
    // when the object goes writes into memory that lives on.
    TEX_st_Texture** m_ppstSlot = nullptr;
    bool m_bLoadRequested = false;
};

// One count of a texture an image held: a render target's goes back to
// the render-target pool, any other texture's to the texture manager.
void GUI_fn_vReleaseImageTexture(TEX_st_Texture* pstTexture);

bool GUI_fn_bIsMaterialRegistered(const kelst::Material* poMaterial);
u32 GUI_fn_ulMaterialCount();

// Disables the five pools and gives back the chunks no object was taken
// from (a chunk goes by itself with its last object): after every package
// load, and at the menus' close.
void GUI_fn_vTrimObjectPools();
