/*
 * Calls the connect function of each library in a fixed order, on the caller's thread and with no
 * result to check.
 */
#include "engine/exe/eng_module_calls.h"

#include "engine/ai/ai_connect.h"
#include "engine/ai/functions/ai_functions_connect.h"
#include "engine/animation/ani_connect.h"
#include "engine/effects/env_connect.h"
#include "engine/exe/eng_connect.h"
#include "engine/graphicdxkit/guinterface/gui_connect.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "engine/physics/phy_connect.h"
#include "engine/sound/snd_connect.h"
#include "engine/world/wor_connect.h"

void ENG_fn_vConnectModules()
{
    SHC_fn_vConnect();
    WOR_fn_vConnect();
    AI_fn_vConnect();
    AI_fn_vConnectFunctions();
    ANI_fn_vConnect();
    PHY_fn_vConnect();
    REN_fn_vConnect();
    ENV_fn_vConnect();
    SND_fn_vConnect();
    GUI_fn_vConnect();
    // The shell comes last, after the libraries have filled their tables; a new library's call
    // belongs above this one, at its layer's place.
    ENG_fn_vConnect();
}
