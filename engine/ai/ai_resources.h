#pragma once
// Resources that AI data names: the keys that models, descriptors and stored
// memory resolve through the loader, the reference counting of the
// referenceable types and their release through their owners.
//
// Owners below the AI core (materials among them) are called directly;
// owners above it (sound banks, bank lists and mix presets) register their
// release function at start-up. A registered release goes before the direct
// one. A referenceable resource without either only loses its count.
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_types.h"

constexpr LOA_TypeId AI_C_uwTypeModel = 1312;
constexpr LOA_TypeId AI_C_uwTypeStoredMemory = 1334;
constexpr LOA_TypeId AI_C_uwTypeSharedAnimValue = 3762;
constexpr LOA_TypeId AI_C_uwTypeGameObject = 7215;
constexpr LOA_TypeId AI_C_uwTypeMaterial = 13364;
constexpr LOA_TypeId AI_C_uwTypeViewSettings = 16880;
constexpr LOA_TypeId AI_C_uwTypeTimeline = 19633;
constexpr LOA_TypeId AI_C_uwTypeMixPreset = 19896;
constexpr LOA_TypeId AI_C_uwTypeBankList = 19915;
constexpr LOA_TypeId AI_C_uwTypeBank = 20179;
constexpr LOA_TypeId AI_C_uwTypeXmlDocument = 25004;

// An owner's release: drops one reference (the object starts with its u16
// count) and frees the object at zero.
using AI_tdpfnReleaseResource = void (*)(void* pResource);
// Registers (or, with null, removes) the release of a resource type.
void AI_fn_vSetResourceRelease(LOA_TypeId uwType, AI_tdpfnReleaseResource pfnRelease);

// The seven types whose references descriptors and stored memory count.
bool AI_fn_bIsReferenceableType(LOA_TypeId uwType);
// The same for a key-table index.
bool AI_fn_bIsReferenceableIndex(s32 lIndex);
// The resource's type through the loader's address table; 0 when the
// resource is not a loaded object.
LOA_TypeId AI_fn_uwGetResourceType(const void* pResource);

// A referenceable resource: one reference dropped through its owner (1),
// else nothing (0).
s32 AI_fn_lReleaseResourceReference(void* pResource);
// A referenceable resource: one reference more. False when its owner refuses
// the holder (a material whose count is full): nothing was taken.
bool AI_fn_bAddResourceReference(void* pResource);
// The release of a code record's references: the referenceable types and
// also game objects and XML documents; other types (models among them) are
// not released.
void AI_fn_vReleaseCodeReference(void* pResource);

// Load request of a key into *ppOut (the key -1 and the null key name no
// entry and give null at once); answers whether the request was accepted.
bool AI_fn_pResolveKeyReference(BIG_Key ulKey, void** ppOut, u8 bAddRef, void* pData, LOA_TypeId uwExpected = 0);
