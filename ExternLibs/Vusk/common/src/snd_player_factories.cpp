// The players of each resource kind are not built yet: every creation
// answers "cannot create" until they are.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"

namespace {

SND_st_PlayerFactories& Factories()
{
    // Built at the first call, so the table can be set or read during static start-up, whatever
    // the order of the other globals.
    static SND_st_PlayerFactories s_stFactories;
    return s_stFactories;
}

s32 CannotCreate(CPlayer** ppPlayer)
{
    // The caller's pointer is nulled along with the -1, so code that tests only the pointer sees
    // the failure too.
    if (ppPlayer)
        *ppPlayer = nullptr;
    return -1;
}

}  // namespace

s32 SND_fn_lCreateStreamPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest*)
{
    return CannotCreate(ppPlayer);
}

s32 SND_fn_lCreateLoopingStreamPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest*)
{
    return CannotCreate(ppPlayer);
}

s32 SND_fn_lCreateLoopingMultitrackPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest*)
{
    return CannotCreate(ppPlayer);
}

s32 SND_fn_lCreateSynthPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest*)
{
    return CannotCreate(ppPlayer);
}

s32 SND_fn_lCreateTransitionPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest*)
{
    return CannotCreate(ppPlayer);
}

void SND_fn_vSetPlayerFactories(const SND_st_PlayerFactories* pFactories)
{
    // A null table restores the default one instead of leaving the previous factories in place.
    Factories() = pFactories ? *pFactories : SND_st_PlayerFactories();
}

const SND_st_PlayerFactories& SND_fn_rstGetPlayerFactories()
{
    return Factories();
}

void SND_fn_vDestroyPlayer(CPlayer** ppPlayer)
{
    if (!ppPlayer || !*ppPlayer)
        return;
    // Cleared first, so the caller's pointer no longer leads to the player while it is destroyed.
    // Destructor and release are separate steps because the memory goes back to the sound
    // allocator.
    CPlayer* pPlayer = *ppPlayer;
    *ppPlayer = nullptr;
    pPlayer->~CPlayer();
    SND_fn_vFree(pPlayer);
}
