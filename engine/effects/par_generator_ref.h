#pragma once
// Generator references (PAR_st_GeneratorRef, wor_module_records.h): a
// particle generator bound to the system that plays it. An object's
// reference owns the root of a tree of systems; each child slot of a system
// has its own reference. The run-ahead is done once after every generator
// change and after activation.
#include "engine/effects/par_particle.h"
#include "engine/foundation/loa_load_buffer.h"

struct GAO_st_GameObject;

void PAR_fn_vInitGeneratorRef(PAR_st_GeneratorRef* pstRef, PAR_cl_ParticleSystemInstance* poRoot);
// A new reference with its system (root: the tree's root, null for a root);
// null when memory is out.
PAR_st_GeneratorRef* PAR_fn_pstCreateGeneratorRef(PAR_cl_ParticleSystemInstance* poRoot);
void PAR_fn_vClearGeneratorRef(PAR_st_GeneratorRef* pstRef);
void PAR_fn_vDestroyGeneratorRef(PAR_st_GeneratorRef* pstRef);
// Shares the source's generator when it differs (the system then switches
// and the run-ahead is due); copies the run-ahead and the tree value. A
// generator whose count has no room for the reference and its system leaves
// both with what they had, here and in PAR_fn_vSetRefGenerator.
void PAR_fn_vCopyGeneratorRef(PAR_st_GeneratorRef* pstDest, const PAR_st_GeneratorRef* pstSource);
void PAR_fn_vSetRefGenerator(PAR_st_GeneratorRef* pstRef, PAR_st_Generator* pstGenerator);
void PAR_fn_vActivateGeneratorRef(PAR_st_GeneratorRef* pstRef);
// The object stream record: u32 version, the generator's key (the entry's
// next reference), then the run-ahead (version 2 and later) and the tree
// value (version 3 and later). The generator is requested into the
// reference, and its system takes it when the load completes. False (and
// nothing changed) for a record cut short.
bool PAR_fn_bReadGeneratorRefFrom(LOA_st_LoadBuffer* pBuffer, PAR_st_GeneratorRef* pstRef);
// The same from the current load buffer; and for an object's reference (the
// object loader's dust block).
bool PAR_fn_bReadGeneratorRef(PAR_st_GeneratorRef* pstRef);
bool PAR_fn_bReadObjectGeneratorRef(GAO_st_GameObject* pObject);
// Completion of the generator's load: the system takes it.
void PAR_fn_vOnGeneratorLoaded(PAR_st_GeneratorRef* pstRef);
// The per-frame update: the run-ahead when due, then the tree.
void PAR_fn_vUpdateGeneratorRef(const MTH_st_Matrix* pstPlacement, PAR_st_GeneratorRef* pstRef);
// The child references of a system follow its generator's child slots.
void PAR_fn_vEnsureChildRef(PAR_cl_ParticleSystemInstance* poSystem, u32 ulSlot);
void PAR_fn_vSyncChildRefs(PAR_cl_ParticleSystemInstance* poSystem);
