// The load and update thread's tests under ThreadSanitizer.
#include "tests/engine/sound/snd_load_update_thread_cases.h"
