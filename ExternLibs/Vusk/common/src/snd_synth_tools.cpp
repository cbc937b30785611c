// The synthesis tools are not built yet: nothing can be made of them, so
// their operations are never reached.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_tools.h"

namespace {

template <class T>
s32 NotBuilt(T** ppHolder)
{
    if (ppHolder)
        *ppHolder = nullptr;
    return -1;
}

}  // namespace

void CDampedSineTool::Trigger(f32, f32) {}
void CDampedSineTool::Stop() {}
void CImpactTool::Trigger(f32, f32, f32, f32, const f32*) {}
void CImpactTool::Stop() {}
void CSubSoundTool::Start(f32, const f32*) {}
void CSubSoundTool::Update(f32, const f32*) {}
void CSubSoundTool::Stop() {}
s32 CResonanceMixer::AddInput(CTool*, const void*)
{
    return -1;
}
void CResonanceMixer::SetModes(s32, f32, const void*) {}
void CResonanceMixer::RemoveInput(s32) {}

s32 SND_fn_lCreateDampedSineTool(CDampedSineTool** ppHolder, const SToolFormat&)
{
    return NotBuilt(ppHolder);
}

s32 SND_fn_lCreateImpactTool(CImpactTool** ppHolder, const SToolFormat&)
{
    return NotBuilt(ppHolder);
}

s32 SND_fn_lCreateSubSoundTool(CSubSoundTool** ppHolder, const SToolFormat&, u32)
{
    return NotBuilt(ppHolder);
}

s32 SND_fn_lCreateResonanceMixer(CResonanceMixer** ppHolder, const SToolFormat&)
{
    return NotBuilt(ppHolder);
}
