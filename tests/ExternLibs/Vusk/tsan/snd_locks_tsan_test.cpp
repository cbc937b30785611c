// The sound locks between threads, under ThreadSanitizer.
#include "../snd_lock_threads.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

namespace {

// A reported lock problem allocates through the sound engine's hooks, which
// start the core library and its threads; the process must give that back
// before it ends, or the sanitizer sees the core's threads leak.
class ReleaseTheSoundEngine : public ::testing::Environment {
public:
    void TearDown() override
    {
        SND_fn_vFreeThreadInformers();
        SND_fn_vDesInitThreadSnd();
        SND_fn_vDesInitErrorSnd();
        while (SND_fn_ulGetSoundMemoryCount() != 0)
            Uninit();
    }
};

const ::testing::Environment* const g_pRelease = ::testing::AddGlobalTestEnvironment(new ReleaseTheSoundEngine);

}  // namespace
