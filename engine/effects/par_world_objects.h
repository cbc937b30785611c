#pragma once
// The buffers an effect list gets back when its object is displayed again.
//
// Not built yet: an effect list has no buffers.
struct PAR_st_EffectList;

void PAR_fn_vRestoreEffectListBuffers(PAR_st_EffectList* pList);
