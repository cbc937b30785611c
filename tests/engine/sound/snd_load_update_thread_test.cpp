// The load and update thread's tests (shared with the ThreadSanitizer build).
#include "tests/engine/sound/snd_load_update_thread_cases.h"
