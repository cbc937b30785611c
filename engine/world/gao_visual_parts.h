#pragma once
// What the world's users read of a visual's parts and resources: the key
// list of a mesh (its morph streams' identifiers) and the element part's
// enabled byte (its element count while it has an alpha table).
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct GDRV_st_Mesh;

constexpr u8 GAO_C_ucNoMeshKey = 255;

// The index of the first entry of the mesh's key list whose key is the
// given one; GAO_C_ucNoMeshKey for none, no mesh or no key list.
u8 GAO_fn_ucFindMeshKey(const GDRV_st_Mesh* pstMesh, u32 ulKey);
// The element part's enabled byte when the visual has the part with an alpha
// table; 0 otherwise.
u8 GAO_fn_ucGetElementPartEnabled(const GAO_st_Visual* pstVisual);
