// Post-processing resources and shaders.
#include "engine/graphicdxkit/render/ren_render.h"
