#pragma once
// Game objects of the store with a matrix placement and a sound component
// (their blocks below 4 GB, so that they travel in cells); freed with the
// maker.
#include <new>
#include <vector>

#include "engine/foundation/mth_matrix.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/gao_object.h"
#include "tests/engine/world/gao_test_object.h"
#include "trov/core/trov_memory.h"

namespace kova_test {

struct SoundObject {
    GAO_st_GameObject* m_pstObject;
    GAO_st_MatrixPlacement m_stPlacement;
    GAO_st_ExtendedBlock m_stExtended;
};

class SoundObjectMaker {
public:
    ~SoundObjectMaker()
    {
        for (SoundObject* p : m_apObjects) {
            SND_fn_vReleaseObjectSoundComponent(p->m_stExtended.m_pstSound);
            FreeStoreObject(p->m_pstObject);
            ENG_fn_vAlignedFree16(p);
        }
    }
    // At the position, identity orientation, with a new component.
    GAO_st_GameObject* New(MTH_st_Vector3 stPosition = {})
    {
        auto* p = new (ENG_fn_pAlignedAlloc16(sizeof(SoundObject))) SoundObject{};
        p->m_pstObject = NewStoreObject();
        p->m_pstObject->m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulSound;
        MTH_fn_vSetIdentity(&p->m_stPlacement.m_stMatrix);
        MTH_fn_vSetRow(&p->m_stPlacement.m_stMatrix, 3, &stPosition);
        p->m_pstObject->m_pPlacement = &p->m_stPlacement;
        p->m_pstObject->m_pstExtended = &p->m_stExtended;
        p->m_stExtended.m_pstSound = SND_fn_pstCreateObjectSoundComponent();
        m_apObjects.push_back(p);
        return p->m_pstObject;
    }
    static SND_st_ObjectSoundComponent* Component(GAO_st_GameObject* o) { return o->m_pstExtended->m_pstSound; }
    static MTH_st_Matrix& Matrix(GAO_st_GameObject* o) { return static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix; }

private:
    std::vector<SoundObject*> m_apObjects;
};

}  // namespace kova_test
