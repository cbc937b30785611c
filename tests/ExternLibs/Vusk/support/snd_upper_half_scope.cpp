#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

namespace snd_fake {

UpperHalfScope::UpperHalfScope()
{
    SND_fn_bInitProjectSettings();
    SND_fn_vConnectUpperHalf();
    SND_fn_vSetSoftDirectory(SoftDirectory().c_str());
    SND_fn_vReadIniOptions();
}

UpperHalfScope::~UpperHalfScope()
{
    _Vusk_EnterCriticalSectionThreadSnd();
    SND_fn_vDestroyObjectManager();
    _Vusk_QuitCriticalSectionThreadSnd();
    SND_fn_vSetUpperHalfCalls(nullptr);
    SND_fn_vFreeProjectSettings();
    SND_fn_vFreeNotificationMaps();
    SND_fn_vSetSoftDirectory("");
}

}  // namespace snd_fake
