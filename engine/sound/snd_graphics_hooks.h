#pragma once
// What the graphics shut-down asks of the sound engine. Not built yet: there
// is no sound engine to stop.

// Stops every sound and shuts the sound engine down.
void SND_fn_vStopSound();
