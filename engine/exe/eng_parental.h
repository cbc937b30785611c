#pragma once
// Parental controls: whether the current user may run the game, and the task
// dialog that tells a blocked user so.
#include "engine/exe/eng_application.h"

// Parental controls: false only when the platform answered that the current
// user may not run the game at the executable's path.
bool ENG_fn_bParentalAccessGranted();

// The blocked user's task dialog, in the current language (nothing when the
// common controls or their TaskDialog are missing).
void ENG_fn_vShowParentalBlock(HINSTANCE hInstance);

// Main instruction and content for a language id (1 to 14; any other id uses
// the first row).
const char16_t* ENG_fn_pwszParentalInstruction(u32 ulLanguageId);

const char16_t* ENG_fn_pwszParentalContent(u32 ulLanguageId);
