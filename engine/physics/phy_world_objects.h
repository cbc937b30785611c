#pragma once
// Preparing an object's dynamics in the world's per-object after-load step.
//
// Not built yet: there are no dynamics blocks to prepare.
struct GAO_st_GameObject;

void PHY_fn_vPrepareDynamics(GAO_st_GameObject* pObject);
