#pragma once
// The animation and skeleton module as engine start-up and shut-down meet it.
//
// Not built yet: there are no animation resources, no skeleton module record,
// no joint controllers and no skeleton requests. The load callbacks load
// nothing (null), the creators make nothing (null) and the closes have
// nothing to free.
#include "trov/core/trov_types.h"

// Load callbacks of type 1481 (animation) and 23724.
void* ANI_fn_pLoadAnimation(s32 lIndex, void* pData, u32, u32);
void* ANI_fn_pLoadType23724(s32 lIndex, void* pData, u32, u32);

void ANI_fn_vInitModule();
void ANI_fn_vCloseModule();

// The skeleton module record: made at engine init, its arrays and the record
// freed at engine close.
void SKL_fn_vInitSkeletonModule();
void SKL_fn_vFreeSkeletonModule();

// The joint-control record with an empty controller-set table; the close
// destroys every controller set and frees the record.
void* SKL_fn_pInitJointControl();
void SKL_fn_vCloseJointControl();

// The 140-byte skeleton request record, made when absent; the free clears it
// and frees its array.
void* SKL_fn_pstCreateRequestRecord();
void SKL_fn_vFreeRequestRecord();
