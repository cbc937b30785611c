#pragma once
// Lights and environment of the world's objects: world lights (light kind 3)
// are hooked to every object lit by lights (identity 0x8000), and the world's
// current environment follows its first linked environment object.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;
struct GAO_st_Visual;

// The light kind that the world hooks to all of its lit objects.
constexpr u8 WOR_C_ucWorldLightKind = 3;
// The per-frame category of the world's light objects.
constexpr u8 WOR_C_ucLightCategory = 2;

// Where a light meets a visual: the graphics layer's light list unless
// replaced (tests replace it to see the hooks made).
struct WOR_st_LightHooks {
    void (*m_pfnAdd)(GAO_st_GameObject* pLight, GAO_st_GameObject* pObject);
    bool (*m_pfnRemove)(GAO_st_Visual* pVisual, GAO_st_GameObject* pLight);
};
// Null restores the graphics layer's functions.
void WOR_fn_vSetLightHooks(const WOR_st_LightHooks* pHooks);

// The graphics layer's light list reached from objects: the light object's
// light record is listed in (or taken out of) the object's visual, with the
// object as the value of the light's second back-list. Nothing for an object
// without a visual or a light object without a light record.
void WOR_fn_vAddObjectLight(GAO_st_GameObject* pLight, GAO_st_GameObject* pObject);
bool WOR_fn_bRemoveObjectLight(GAO_st_Visual* pVisual, GAO_st_GameObject* pLight);

// Hooks the visual of an object lit by lights (identity 0x8000) to every
// live world light of the world's light category.
void WOR_fn_vHookObjectLights(WOR_st_World* pWorld, GAO_st_GameObject* pObject, GAO_st_Visual* pVisual);
// Switches the visual off: it takes no lights (visual flag 0x100 set).
void WOR_fn_vUnhookObjectLights(GAO_st_Visual* pVisual);
// Switches the visual back on (visual flag 0x100 cleared).
void WOR_fn_vSetVisualLightFlag(GAO_st_Visual* pVisual);
// Hooks a world light to every live object of the world lit by lights.
void WOR_fn_vHookLightToObjects(GAO_st_GameObject* pLight, WOR_st_World* pWorld);
// Lets a light object go: frees its light-manager index, unhooks a world
// light from the visible and inactive lit objects, and leaves the world's
// dust effects.
void WOR_fn_vUnhookLightFromObjects(WOR_st_World* pWorld, GAO_st_GameObject* pLight);
// The world's current environment becomes that of its first environment
// object of the linked kind, else the world's base environment.
void WOR_fn_vLinkEnvironment(WOR_st_World* pWorld);
