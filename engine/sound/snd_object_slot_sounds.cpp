// The automatic slot sounds the frame task "Sound" starts: a group that
// plays by distance starts its first entry near the listener (and keeps it
// going), and its second once the listener is beyond the group's radius
// while the first still plays. A kind-4 object with a bank gets its
// volumetric sound here, once it is active.
#include <cmath>

#include "engine/ai/ai_system_conditions.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"

namespace {

constexpr f32 kNoRadius = -1.0f;

}  // namespace

void SND_fn_vUpdateObjectSlotSounds(GAO_st_GameObject* o)
{
    const SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    if (!o || !(o->m_ucActivityFlags & GAO_C_ucActive) || (o->m_ucActivityFlags & GAO_C_ucDeleteRequested) || !t ||
        t->m_ulTrackedCount == 0)
        return;
    SND_st_ObjectSoundComponent* c = GAO_fn_pstGetSoundComponent(o);
    const SND_st_SoundContext* pContext = g_pstSoundContext;
    if (!c || !pContext)
        return;
    // The bank's created byte keeps this from making a second one each frame.
    if ((o->m_ulIdentityFlags & GAO_C_ulSound) && o->m_ucKind == GAO_C_ucKindZoneBox && c->m_pstBank)
        SND_fn_lCreateObjectVolumetricSound(c->m_pstBank, o);
    const MTH_st_Vector3& L = t->m_astTracked[0].m_stPosition;
    const MTH_st_Vector3 stPosition = SND_fn_stGetObjectPosition(o);
    const f32 dx = stPosition.x - L.x, dy = stPosition.y - L.y, dz = stPosition.z - L.z;
    const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
    for (u32 s = 0; s < SND_C_ulComponentSlots; ++s) {
        const SND_st_BankGroup* g = SND_fn_pstGetObjectSlotGroup(c, s);
        if (!g || !(g->m_ucFlags & SND_C_ucBankGroupAutoPlay))
            continue;
        const f32 r = g->m_fRadius;
        const SND_st_BankGroupEntry* pFirst = SND_fn_pstGetBankGroupEntry(g, 0);
        const SND_st_BankGroupEntry* pSecond = SND_fn_pstGetBankGroupEntry(g, 1);
        const u32* pulFirst = SND_fn_pulGetEntryEvent(pFirst);
        if (!pulFirst)
            continue;
        // The records are searched once: the first starts only inside the
        // radius (or without one) and the second only outside a radius, so
        // a start of the first never changes what the second asks.
        const bool bFirstPlays = SND_fn_bIsEventPlayingOnObject(o, pulFirst);
        const bool bHeldBack = (pFirst->m_ulFlags & SND_C_ulBankEntryNoAutoPlay) &&
                               (c->m_ulFlags & SND_C_ulComponentScriptFlag);
        if (!bHeldBack && (r > d || r == kNoRadius) && !bFirstPlays && !pContext->m_ucPaused)
            SND_fn_lPlayEntrySound(o, pFirst, -1);
        else if (bFirstPlays && r != kNoRadius && d >= r && SND_fn_pulGetEntryEvent(pSecond))
            SND_fn_lPlayEntrySound(o, pSecond, -1);
    }
}
