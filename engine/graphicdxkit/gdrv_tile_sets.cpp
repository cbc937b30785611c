// The tiled-texture manager's list of tile sets.
#include "engine/graphicdxkit/gdrv_tile_sets.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<GDRV_st_TileSet*>& Sets()
{
    // Built on the first call, so a set can be added even while another source file's statics are
    // being initialised.
    static std::vector<GDRV_st_TileSet*> s_apSets;
    return s_apSets;
}

}  // namespace

void GDRV_fn_vAddTileSet(GDRV_st_TileSet* pstSet)
{
    if (pstSet && std::find(Sets().begin(), Sets().end(), pstSet) == Sets().end())
        Sets().push_back(pstSet);
}

void GDRV_fn_vRemoveTileSet(GDRV_st_TileSet* pstSet)
{
    // Matches the pointer and not the id; null or a set that is not held changes nothing.
    std::erase(Sets(), pstSet);
}

const GDRV_st_TileSet* GDRV_fn_pstFindTileSet(u8 ucId)
{
    if (ucId == 255)
        return nullptr;
    for (const GDRV_st_TileSet* p : Sets())
        if (p->m_ucId == ucId)
            return p;
    return nullptr;
}
