// The sound locks between threads, under ThreadSanitizer.
#include "../snd_lock_threads.h"
