// Parental controls: the platform's Game Explorer decides whether the current
// user may run the game; a blocked user sees a task dialog in the game's
// language.
#include "engine/exe/eng_parental.h"

#include "engine/foundation/eng_paths.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_process.h"

namespace {

// Sizes both text tables. A list with fewer entries would still compile and leave null pointers at
// its end, so a further language needs this count and a row in each table changed together.
constexpr u32 kLanguages = 14;

const char16_t* const kEnglishInstruction = u"Parental Controls has blocked this game";
const char16_t* const kEnglishContent =
    u"To find out why this game is blocked, check your Parental Controls settings. If you need access to this "
    u"game, ask permission from the person who set up Parental Controls.";

// Indexed by language id - 1; German, French, Spanish and Italian have their own texts.
const char16_t* const kInstructions[kLanguages] = {
    kEnglishInstruction,
    kEnglishInstruction,
    u"Die Jugendschutzeinstellungen haben dieses Spiel blockiert",
    u"Le contrôle parental a bloqué ce jeu",
    u"El control parental ha bloqueado este juego",
    u"Il Controllo genitori ha bloccato questo gioco",
    kEnglishInstruction,
    kEnglishInstruction,
    kEnglishInstruction,
    kEnglishInstruction,
    kEnglishInstruction,
    kEnglishInstruction,
    kEnglishInstruction,
    kEnglishInstruction,
};

// Same row order as kInstructions, since one Row result indexes both; a row moved in one table
// only would pair a heading with another language's text.
const char16_t* const kContents[kLanguages] = {
    kEnglishContent,
    kEnglishContent,
    u"Überprüfen Sie Ihre Jugendschutzeinstellungen, um herauszufinden, warum dieses Spiel blockiert ist. Wenn "
    u"Sie Zugriff auf dieses Spiel benötigen, bitten Sie die Person um Erlaubnis, die den Jugendschutz "
    u"eingerichtet hat.",
    u"Pour savoir pourquoi ce jeu est bloqué, vérifiez vos paramètres de contrôle parental. Si vous avez besoin "
    u"d'accéder à ce jeu, demandez l'autorisation à la personne qui a configuré le contrôle parental.",
    u"Para saber por qué está bloqueado este juego, revise la configuración del control parental. Si necesita "
    u"acceder a este juego, pida permiso a la persona que configuró el control parental.",
    u"Per sapere perché questo gioco è bloccato, controlla le impostazioni del Controllo genitori. Se hai "
    u"bisogno di accedere a questo gioco, chiedi il permesso alla persona che ha configurato il Controllo "
    u"genitori.",
    kEnglishContent,
    kEnglishContent,
    kEnglishContent,
    kEnglishContent,
    kEnglishContent,
    kEnglishContent,
    kEnglishContent,
    kEnglishContent,
};

u32 Row(u32 ulLanguageId)
{
    // Language id 3 gives row 2, the German texts; 0 and 15 are out of range and give row 0,
    // English. The tables are thus never read outside their bounds.
    return (ulLanguageId >= 1 && ulLanguageId <= kLanguages) ? ulLanguageId - 1 : 0;
}

}  // namespace

const char16_t* ENG_fn_pwszParentalInstruction(u32 ulLanguageId)
{
    return kInstructions[Row(ulLanguageId)];
}

const char16_t* ENG_fn_pwszParentalContent(u32 ulLanguageId)
{
    return kContents[Row(ulLanguageId)];
}

bool ENG_fn_bParentalAccessGranted()
{
    WCHAR awcPath[MAX_PATH];
    // A result equal to the buffer size means the path was cut short, and asking about a cut path
    // would ask about another file.
    const DWORD ulLength = GetModuleFileNameW(nullptr, awcPath, MAX_PATH);
    if (ulLength == 0 || ulLength >= MAX_PATH)
        return true;  // no path to ask about: the game runs

    // Only a successful answer of "no access" blocks; a failure to ask grants it.
    bool bGranted = true;
    // The result is kept because only a successful call may be paired with CoUninitialize. Failure
    // does not end the check: a thread already set up in another threading mode gets an error
    // here, yet can still create objects.
    const HRESULT hrInit = CoInitialize(nullptr);
    IGameExplorer* poExplorer = nullptr;
    // Where the platform has no Game Explorer, the creation fails and the initial grant stands.
    if (SUCCEEDED(CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER, IID_IGameExplorer,
                                   reinterpret_cast<void**>(&poExplorer))) &&
        poExplorer) {
        BSTR bstrPath = SysAllocString(awcPath);
        // Starts as TRUE so that only an answer written by VerifyAccess can block.
        BOOL bHasAccess = TRUE;
        if (bstrPath && SUCCEEDED(poExplorer->VerifyAccess(bstrPath, &bHasAccess)) && !bHasAccess)
            bGranted = false;
        // The interface has to be released before CoUninitialize below. SysFreeString accepts
        // null, so a failed allocation needs no case of its own.
        poExplorer->Release();
        SysFreeString(bstrPath);
    }
    if (SUCCEEDED(hrInit))
        CoUninitialize();
    return bGranted;
}

void ENG_fn_vShowParentalBlock(HINSTANCE hInstance)
{
    // Loaded at run time because older versions of the library have no TaskDialog; a direct import
    // would keep the whole program from starting there.
    HMODULE hCommonControls = LoadLibrary("comctl32.dll");
    if (!hCommonControls)
        return;
    // The library reference is given back on every path, the dialog shown or not.
    if (const auto pfnTaskDialog = reinterpret_cast<PFN_TaskDialog>(GetProcAddress(hCommonControls, "TaskDialog"))) {
        const u32 ulLanguage = ENG_fn_ulGetLanguageId();
        // The call returns only once the user closes the dialog, so the library stays loaded while
        // its code runs. There is no owner window, and the last null says that the button pressed
        // is not asked for.
        pfnTaskDialog(nullptr, hInstance, u"Varn Pelmora", ENG_fn_pwszParentalInstruction(ulLanguage),
                      ENG_fn_pwszParentalContent(ulLanguage), TDCBF_CLOSE_BUTTON, TD_INFORMATION_ICON, nullptr);
    }
    FreeLibrary(hCommonControls);
}
