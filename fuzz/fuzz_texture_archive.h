#pragma once
// What the fuzz targets of the resources that hold textures share: a headless
// device, the texture-id table and manager, the loaders of textures, texture
// lists, cube-map sets, render materials and named texture lists, and an
// archive with two textures (keys 0x10, 0x11), a base material (0x20) and
// the fuzzed entry (0x1000) of one type.
#include <cstdint>
#include <cstdlib>

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_named_textures.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "fuzz/fuzz_device.h"
#include "fuzz/fuzz_drive.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/texture_writer.h"

constexpr BIG_Key kFuzzTextureA = 0x10;
constexpr BIG_Key kFuzzTextureB = 0x11;
constexpr BIG_Key kFuzzBaseMaterial = 0x20;
constexpr BIG_Key kFuzzEntry = 0x1000;

struct FuzzTextureHarness : FuzzDrive {
    explicit FuzzTextureHarness(const char* szName) : FuzzDrive(szName)
    {
        if (!FuzzDriver())
            std::abort();
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        TEX_fn_vCreateDefaultTexture();
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 20705);
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 3718);
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTextureList, TEX_C_uwTypeTextureList);
        LOA_fn_lRegisterType(&TEX_fn_pstLoadCubeMapSet, TEX_C_uwTypeCubeMapSet);
        LOA_fn_lRegisterType(&MAT_fn_pstLoadMaterial, MAT_C_uwTypeMaterial);
        LOA_fn_lRegisterType(&SHD_fn_pstLoadNamedTextureList, SHD_C_uwTypeNamedTextureList);
    }
    // The archive with the fuzzed bytes as the entry of that type.
    static KovaTools::Bytes Archive(const uint8_t* data, size_t size, LOA_TypeId type)
    {
        KovaTools::TextureResource t;
        t.width = t.height = 4;
        t.levelData = KovaTools::Bytes(64, 0x5A);
        KovaTools::MaterialResource base;
        base.layers.resize(1);
        base.layers[0].pairs = {{7, 1}};
        KovaTools::BigFileWriter w;
        w.Add(kFuzzTextureA, 20705, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
        w.Add(kFuzzTextureB, 20705, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
        w.Add(kFuzzBaseMaterial, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(base));
        w.Add(kFuzzEntry, type, KovaTools::Bytes(data, data + size));
        return w.Build();
    }
    // Every texture, holder and device object the entry made must be gone.
    static void CheckAllGone(u32 ulLiveBefore)
    {
        const TEX_st_TextureManager* pstManager = TEX_fn_pstGetTextureManager();
        if (D3D9_fn_ulLiveObjects() != ulLiveBefore || pstManager->m_ulHolderCount != 0 ||
            TEX_fn_pstGetTextureIdTable()->m_ulIdsInUse != 0 || TEX_fn_pstGetDefaultTexture()->m_uwRefCount != 1)
            std::abort();
    }
};
