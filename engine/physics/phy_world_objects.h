#pragma once
// Preparing an object's dynamics in the world's per-object after-load step:
// the body flags of its physics component refreshed and, while its pose is
// dirty, its pose pushed to the bodies that follow it.
struct GAO_st_GameObject;

void PHY_fn_vPrepareDynamics(GAO_st_GameObject* pObject);
