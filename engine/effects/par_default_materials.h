#pragma once
// The 48 default particle materials: shader-graph materials loaded at
// graphics start-up that generators in default-material mode draw with,
// chosen from their light, fading and normal-map settings, their blend
// family and the ParticleEffectQuality option; the same check leaves three
// lines for the effect's author. PAR_fn_vLoadDefaultMaterials and
// PAR_fn_vUnloadDefaultMaterials (par_particles.h) hold the table.
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct MAT_st_Material;
struct PAR_st_Generator;
struct SHD_st_GraphMaterial;

constexpr u32 PAR_C_ulDefaultMaterials = 48;

// The key of a table entry (0xFFFFFFFF beyond the table).
BIG_Key PAR_fn_ulDefaultMaterialKey(u32 ulIndex);
// The loaded material of a table index; null for -1, beyond the table or
// while the table is not loaded.
SHD_st_GraphMaterial* PAR_fn_pstGetDefaultMaterialAt(s32 lIndex);
// Chooses m_lDefaultMaterial and the three message lines; true when an
// index was chosen. Forgets the generator's cached draw state.
bool PAR_fn_bValidateGenerator(PAR_st_Generator* pstGenerator);
// The generator's table index (-1: none), chosen once per change of the
// particle options, a failed choice kept as well; safe from several threads.
s32 PAR_fn_lKeptVerdict(PAR_st_Generator* pstGenerator);
// The generator's default material (validated when not chosen yet), or null.
SHD_st_GraphMaterial* PAR_fn_pstGetDefaultMaterial(PAR_st_Generator* pstGenerator);
// Sets a render material up for drawing the generator (a PAR_st_Generator)
// with its default material; without the high-quality flag the high-quality
// variants give way to their plain ones. False when the generator is not in
// default-material mode, fails its validation or its material is not loaded.
bool PAR_fn_bSelectDefaultMaterial(MAT_st_Material* pstMaterial, void* pGenerator, u8 ucHighQuality);
