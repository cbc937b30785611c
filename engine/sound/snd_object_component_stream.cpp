// The sound component block of a game object's record, passed over.
#include "engine/sound/snd_sound.h"

namespace {

constexpr u32 kFlagBank = 0x2;
constexpr u32 kFlagActions = 0x8;
constexpr u32 kFlagTenSlots = 0x40;
constexpr u32 kFlagRollOff = 0x80;

}  // namespace

void SND_fn_vSkipObjectSoundComponent(LOA_st_LoadBuffer* b)
{
    LOA_fn_vSkip(b, 3 * 4);  // two spare floats and the volume
    const u32 ulFlags = LOA_fn_ulReadInt(b);
    u32 ulReferences = (ulFlags & kFlagTenSlots) ? 10u : 1u;
    u32 ulBytes = 0;
    if (ulFlags & kFlagBank) {
        // The bank, then with the action flag the navigation shape.
        ulReferences += (ulFlags & kFlagActions) ? 2u : 1u;
    } else if (ulFlags & kFlagActions) {
        ulBytes += 1;  // the action kind
        ulReferences += 1;
    }
    if (ulFlags & kFlagRollOff)
        ulBytes += 4 * 4 + 1;  // four roll-off values and the default byte
    LOA_fn_vSkip(b, ulBytes);
    for (u32 i = 0; i < ulReferences; ++i)
        LOA_fn_ulReadReference(b);
}
