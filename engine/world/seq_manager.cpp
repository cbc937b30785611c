#include "engine/world/seq_manager.h"

// Least bodies until the sequence manager exists (see the header).

SEQ_st_SequenceManager* SEQ_fn_pstGetSequenceManager()
{
    return nullptr;
}

SEQ_st_SequenceManager* SEQ_fn_pstCreateSequenceManager()
{
    return nullptr;
}

void SEQ_fn_vDeleteSequenceManager() {}

void SEQ_fn_vReinit() {}

void SEQ_fn_vListTimeline(SEQ_st_Timeline*) {}

void SEQ_fn_vUnlistTimeline(SEQ_st_Timeline*) {}

s32 SEQ_fn_lAddSequence(SEQ_st_Timeline*, GAO_st_GameObject*)
{
    return -1;
}

SEQ_st_Sequence* SEQ_fn_pstGetSequence(s32)
{
    return nullptr;
}

s32 SEQ_fn_hGetSequenceHandle(const SEQ_st_Sequence*)
{
    return -1;
}
