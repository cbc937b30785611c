// The application entry, start-up, main loop and shut-down. The orders here
// are the engine's contract with every subsystem: each is started after what
// it uses and stopped before it.
#include "engine/exe/eng_application.h"
#include "engine/exe/eng_parental.h"
#include "engine/exe/eng_window.h"

#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/functions/ai_app_functions.h"
#include "engine/ai/functions/ai_function_list.h"
#include "engine/effects/env_environment.h"
#include "engine/exe/eng_core_library.h"
#include "engine/exe/eng_module_calls.h"
#include "engine/exe/eng_shell_step.h"
#include "engine/exe/eng_sound_report.h"
#include "engine/exe/eng_trace_objects.h"
#include "engine/exe/eng_graphics_report.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/big_packs.h"
#include "engine/exe/eng_engine_modules.h"
#include "engine/foundation/eng_engine.h"
#include "engine/exe/eng_loading_screen.h"
#include "engine/foundation/eng_paths.h"
#include "engine/foundation/eng_task.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/exe/gdrv_graphics_modules.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/world/eng_state.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/seq_manager.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_end_request.h"
#include "trov/filesystem/trov_device_set.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_message.h"
#include "platform/win32/win32_process.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_device.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

// Runs the program from process entry to exit. WinMain admits a single instance and hands a zeroed
// record to ENG_fn_vRunApplication, which sets defaults, parses the command line, starts up, loops
// and shuts down. The record carries the window, viewport and option flags between these stages,
// while the quit flag, the initial world key and the current world are globals. Shut-down follows
// start-up even when that failed, so it has to cope with a partly started engine. The main loop is
// entered only with a world loaded and the quit flag clear.
ENG_st_Application* ENG_g_pstApplication = nullptr;
// Start-up also gives the address of this flag to the AI code, so it has to outlive every
// subsystem. The shell itself looks at it only between frames and between device tests.
u8 ENG_g_QuitFlag = 0;
// ENG_fn_bLoadInitialMap treats zero like BIG_C_ulNoKey: in both cases the engine state chooses
// the first world.
u32 ENG_g_ulInitialWorldKey = BIG_C_ulNoKey;
u8 ENG_g_bHdrRequest = 1;

namespace {

// The loading screen presents its first image within a few frames; a screen
// that never does must not hold start-up for ever.
constexpr auto kLoadingScreenWait = std::chrono::seconds(10);

// Options are found anywhere in the command line, also inside other words.
bool HasOption(const char* szCommandLine, const char* szOption)
{
    // The match is case-sensitive: "/lowdeftex" does not switch on "/LowDefTex".
    return std::strstr(szCommandLine, szOption) != nullptr;
}

bool IsBlank(char c)
{
    // These two characters alone end an unbracketed "/bgl" name. ParseKey skips a wider set that
    // includes line ends.
    return c == ' ' || c == '\t';
}

// "/key 0x%lx" read from the found option: after "/key" any blanks (also
// none), the text "0x", then a hexadecimal number that may itself carry blanks
// and a 0x prefix in front. A number beyond 32 bits is no key: the parse fails.
bool ParseKey(const char* p, u32* pulKey)
{
    // Steps over the four characters of "/key", so p must point at a found option and not at
    // arbitrary text.
    p += 4;
    while (*p && std::strchr(" \t\r\n\v\f", *p))
        ++p;
    // p[1] is read only when p[0] is '0', so a string that ends here is not overrun. The x must be
    // lower case: "/key 0X12" fails.
    if (p[0] != '0' || p[1] != 'x')
        return false;
    p += 2;
    while (*p && std::strchr(" \t\r\n\v\f", *p))
        ++p;
    // The second prefix is skipped only if a hexadecimal digit follows it. "0x0X1F" gives 0x1F,
    // whereas "0x0xZ" keeps its zero as the number and parses as key 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    u64 value = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
        const char c = *p;
        // Setting bit 0x20 folds capitals to small letters, so 'F' and 'f' both give 15. "1F" runs
        // as 1, then 1 * 16 + 15 = 31.
        value = value * 16 + static_cast<u64>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        // Testing after each digit keeps the 64-bit value from overflowing, however long the text
        // is. Leading zeros do not count against the limit.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    // "/key 0x" with no digit behind it fails, and *pulKey keeps its old value as on every
    // failure.
    if (digits == 0)
        return false;
    *pulKey = static_cast<u32>(value);
    // Parsing ends at the first character that is no hexadecimal digit, and what follows is
    // ignored: "0x12G" gives 0x12.
    return true;
}

// Start-up found the file drivers down: nothing of the game could be read,
// which the exit status says.
bool s_bNoFileDrivers = false;

}  // namespace

// The exit status is 1 only when start-up found the file drivers down. A second instance, refused
// access, lack of memory and other start-up failures all give 0.
int WinMain(HINSTANCE hInstance, HINSTANCE, char* szCommandLine, int)
{
    // One instance per user session: a second start brings the first to the front.
    HANDLE hMutex = CreateMutex(nullptr, FALSE, ENG_C_szMutexName);
    // The error code has to be read straight after CreateMutex, before another call can overwrite
    // it. An existing mutex still yields a handle, which this path closes.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        Trov::Log(Trov::LogInfo, "kova: already running; bringing that instance to the front\n");
        // The first instance may not have created its window yet. This one then ends without
        // activating anything.
        if (HWND hWnd = FindWindow(ENG_C_szWindowClass, ENG_C_szWindowTitle))
            ENG_fn_vActivateWindow(hWnd);
        CloseHandle(hMutex);
        return 0;
    }

    if (!ENG_fn_bParentalAccessGranted()) {
        // The mutex handle is left to the system.
        ENG_fn_vShowParentalBlock(hInstance);
        return 0;
    }

    // Memory from this allocator has to go back through ENG_fn_vAlignedFree16, as it does below.
    auto* pstApp = static_cast<ENG_st_Application*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_Application)));
    if (!pstApp) {
        Trov::Log(Trov::LogCritical, "kova: no memory for the application record\n");
        CloseHandle(hMutex);
        return 0;
    }
    // Clearing by bytes suits the record because it holds only plain data. A member with a
    // constructor would need another way to be set up.
    std::memset(pstApp, 0, sizeof *pstApp);
    ENG_g_pstApplication = pstApp;
    s_bNoFileDrivers = false;
    ENG_fn_vRunApplication(hInstance, szCommandLine ? szCommandLine : "");
    // The record can go only now, because shut-down inside ENG_fn_vRunApplication still takes the
    // viewport from it. The mutex is closed last, so a new start is turned away until everything
    // is down.
    ENG_fn_vAlignedFree16(pstApp);
    ENG_g_pstApplication = nullptr;
    CloseHandle(hMutex);
    return s_bNoFileDrivers ? 1 : 0;
}

void ENG_fn_vRunApplication(HINSTANCE hInstance, const char* szCommandLine)
{
    // The record comes from the global without a null test, so WinMain has to set it before this
    // call.
    ENG_st_Application* pstApp = ENG_g_pstApplication;

    // Data paths are relative to the executable's folder, wherever it was started from.
    if (const char* szFolder = ENG_fn_szGetModuleFolderNoSlash(); *szFolder)
        SetCurrentDirectory(szFolder);

    pstApp->m_hInstance = hInstance;
    pstApp->m_hWnd = nullptr;
    pstApp->m_pstViewport = nullptr;
    pstApp->m_szBigFileName[0] = 0;
    pstApp->m_bPause = 0;
    pstApp->m_bShaderFile = 0;
    pstApp->m_bCleanCache = 0;
    pstApp->m_bEngineRasters = 0;
    pstApp->m_bNoHaltOnAiError = 0;
    pstApp->m_bBigFileMissing = 0;
    pstApp->m_bInputCaptured = 0;
    pstApp->m_bFullScreen = 0;
    pstApp->m_lRequestedWidth = -1;
    pstApp->m_lRequestedHeight = -1;
    ENG_g_bHdrRequest = 1;
    MAT_bLayerSwitch = 0;

    // The options are read once, before anything reads them (the window's
    // size) and before the command line may change one ("/LowDefTex").
    static const s32* const s_plOptions = ENG_fn_plInitOptions();
    (void)s_plOptions;
    // The parser only switches flags on and leaves those of absent options alone, so the defaults
    // above must already be in place.
    ENG_fn_vParseCommandLine(pstApp, szCommandLine);

    const bool bStarted = ENG_fn_bStartUp(pstApp);
    // Start-up also reports success when the initial map failed to load; the world test is what
    // keeps the loop from running then.
    if (bStarted && WOR_g_CurrentWorld && !ENG_g_QuitFlag)
        ENG_fn_vRunMainLoop(pstApp);
    ENG_fn_vShutDown(pstApp);
}

// Each option is searched for on its own, so their order on the line does not matter and the first
// occurrence of each counts.
void ENG_fn_vParseCommandLine(ENG_st_Application* pstApp, const char* szCommandLine)
{
    if (!szCommandLine)
        szCommandLine = "";

    // The name may stand in angle brackets so that it can contain blanks: "/bgl <my game.big>"
    // gives "my game.big", while "/bgl my game.big" gives only "my".
    if (const char* p = std::strstr(szCommandLine, "/bgl")) {
        p += 4;
        while (IsBlank(*p))
            ++p;
        const char* pStart = p;
        const char* pEnd;
        if (*p == '<') {
            pStart = p + 1;
            pEnd = std::strchr(pStart, '>');
        } else {
            pEnd = pStart;
            while (*pEnd && !IsBlank(*pEnd))
                ++pEnd;
        }
        // An opening bracket without its partner takes the rest of the command line as the name.
        if (!pEnd)
            pEnd = pStart + std::strlen(pStart);
        const size_t length = static_cast<size_t>(pEnd - pStart);
        // One byte is kept for the terminator: 259 characters fit in the 260-byte field and 260
        // are refused. A bare "/bgl" at the end has length 0 and is stored as an empty name, which
        // ENG_fn_bOpenBigFile rejects.
        if (length < sizeof pstApp->m_szBigFileName) {
            std::memcpy(pstApp->m_szBigFileName, pStart, length);
            pstApp->m_szBigFileName[length] = 0;
        } else {
            // A cut name could open some other file: refuse it; start-up then
            // ends as for a big file that cannot be opened.
            pstApp->m_szBigFileName[0] = 0;
            Trov::LogF(Trov::LogWarning, "kova: big-file name of %zu characters refused (at most %zu)\n", length,
                       sizeof pstApp->m_szBigFileName - 1);
        }
    } else {
        std::strcpy(pstApp->m_szBigFileName, ENG_C_szDefaultBigFile);
    }
    // A Linux user names the big file by its absolute host path: its folder
    // is served (the devices are mounted after this). Relative and
    // drive-letter names keep their meaning.
    Trov::ServeCommandLineFile(pstApp->m_szBigFileName);

    if (HasOption(szCommandLine, "/shader_file"))
        pstApp->m_bShaderFile = 1;
    if (HasOption(szCommandLine, "/clean_cache"))
        pstApp->m_bCleanCache = 1;
    // Only the first "/key" is tried. If it does not parse, the initial world key stays as it was.
    if (const char* p = std::strstr(szCommandLine, "/key")) {
        u32 ulKey;
        if (ParseKey(p, &ulKey))
            ENG_g_ulInitialWorldKey = ulKey;
    }
    if (HasOption(szCommandLine, "/LowDefTex")) {
        // The option table is changed together with the texture flag, ahead of the start-up loop
        // that calls ENG_fn_bApplyOption for every index.
        ENG_al_OptionValues[ENG_eOption_DegradedTextures] = 1;
        TEX_g_bDegradedTextures = 1;
    }
    if (HasOption(szCommandLine, "/DisplayEngineRasters"))
        pstApp->m_bEngineRasters = 1;
    if (HasOption(szCommandLine, "/DontHaltOnAiError"))
        pstApp->m_bNoHaltOnAiError = 1;
}

// False results from a failed engine initialisation, a missing window or device, or a missing big
// file. None of these paths undoes the earlier steps, because the caller runs ENG_fn_vShutDown in
// every case.
bool ENG_fn_bStartUp(ENG_st_Application* pstApp)
{
    ENG_fn_vShellStep("SetCurrentDirectory");
    SetCurrentDirectory(ENG_fn_szGetModuleFolderNoSlash());

    ENG_fn_vShellStep("Trov settings");
    ENG_fn_vSetCoreSettings();
    ENG_fn_vShellStep("Trov::Init");
    ENG_fn_vAddCoreUser();
    ENG_fn_vShellStep("Trov::BlockPool");
    ENG_fn_vCreateBlockPool();

    ENG_fn_vShellStep("ENG_fn_vInitBase");
    ENG_fn_vInitBase(pstApp->m_hInstance);

    ENG_fn_vShellStep("AI_fn_vInitAI");
    u32 ulEngineFunctions = 0;
    const AI_st_EngineFunctionPair* pstEngineFunctions = AI_fn_pstGetEngineFunctionList(&ulEngineFunctions);
    // The function list and the address of the quit flag are handed over before AI_fn_vInitAI
    // runs.
    AI_fn_vRegisterEngineFunctions(pstEngineFunctions, ulEngineFunctions);
    AI_fn_vSetAppQuitFlag(&ENG_g_QuitFlag);
    AI_fn_vInitAI();
    char szAiModule[AI_C_ulModulePathSize];
    // Only the fact that a module was found is kept here. It is loaded and booted in
    // ENG_fn_bLoadInitialMap, once a world exists.
    if (ENG_fn_lShellCall("AI_fn_lFindAIDll", [&] { return AI_fn_lFindAIDll(szAiModule); }) != AI_C_lNoModule)
        AI_fn_vSetModuleFound(true);

    ENG_fn_vConnectModules();
    // ENG_fn_lShellCall works with integer answers, so the lambda turns the bool into 1 or 0.
    if (!ENG_fn_lShellCall("ENG_fn_bInitEngine", [] { return ENG_fn_bInitEngine() ? 1 : 0; })) {
        Trov::Log(Trov::LogError, "kova: engine initialisation failed\n");
        return false;
    }

    ENG_fn_vShellStep("GDRV_fn_vInitGraphicsLoaders");
    GDRV_fn_vInitGraphicsLoaders();

    // A missing big file is only recorded here: start-up goes on until the
    // loading screen has been shown and the engine options applied.
    Trov::Device::ForgetHostErrno();
    // The answer is inverted: 1 from the call means opened and stores 0. The host error was
    // cleared just before, so a reason logged below belongs to this attempt.
    pstApp->m_bBigFileMissing =
        ENG_fn_lShellCall("ENG_fn_bOpenBigFile", [&] { return ENG_fn_bOpenBigFile(pstApp) ? 1 : 0; }) ? 0 : 1;
    if (pstApp->m_bBigFileMissing) {
        // The drivers are checked before the host error, because their absence also decides the
        // exit status of the process.
        s_bNoFileDrivers = !Trov::AsynchDevicesRunning();
        if (s_bNoFileDrivers)
            Trov::LogF(Trov::LogError, "kova: big file \"%s\" cannot be read: the asynchronous file drivers did not start\n",
                       pstApp->m_szBigFileName);
        else if (const int lError = Trov::Device::LastHostErrno())
            // The system's reason: a folder or a loop of links in its place,
            // no access, a name too long.
            Trov::LogF(Trov::LogWarning, "kova: big file \"%s\" cannot be opened: %s\n", pstApp->m_szBigFileName,
                       std::strerror(lError));
        else
            Trov::LogF(Trov::LogWarning, "kova: big file \"%s\" cannot be opened\n", pstApp->m_szBigFileName);
    }

    ENG_fn_vShellStep("BIG_fn_vLoadPositionTableAtStart");
    BIG_fn_vLoadPositionTableAtStart();
    ENG_fn_vShellStep("ENG_fn_vLoadLocalizedText");
    ENG_fn_vLoadLocalizedText();
    ENG_fn_vShellStep("ENG_fn_vLoadEngineState");
    ENG_fn_vLoadEngineState();

    if (SEQ_fn_pstGetSequenceManager()) {
        ENG_fn_vShellStep("SEQ_fn_vReinit");
        SEQ_fn_vReinit();
    }
    ENG_fn_vShellStep("SEQ_fn_vEmptyTimelineReferenceTable");
    SEQ_fn_vEmptyTimelineReferenceTable();
    ENG_fn_vShellStep("NAV_fn_vResetPathQueue");
    NAV_fn_vResetPathQueue();

    // The window and its device are required, so failure ends start-up. Sound and the loading
    // screen below are optional and cost only a warning.
    if (!ENG_fn_bCreateMainWindow(pstApp)) {
        Trov::Log(Trov::LogError, "kova: the main window or its graphics device cannot be created\n");
        return false;
    }

    if (!ENG_fn_lShellCall("ENG_fn_bStartSoundAndMovieAudio", [] { return ENG_fn_bStartSoundAndMovieAudio() ? 1 : 0; }))
        Trov::LogF(Trov::LogWarning, "kova: sound did not start: %s; the game runs silent\n",
                   *SND_fn_szStartFailure() ? SND_fn_szStartFailure() : "its start was not reached");
    else
        ENG_fn_vLogSoundStart();

    ENG_fn_vShellStep("SHC_fn_vCompileStartupShaders");
    SHC_fn_vCompileStartupShaders();

    if (ENG_fn_lShellCall("ENG_fn_vStartLoadingScreen", [] { return ENG_fn_vStartLoadingScreen() ? 1 : 0; })) {
        // The deadline is fixed once, before the first poll, and uses the steady clock so that a
        // change of the system time cannot stretch or cut the wait.
        const auto deadline = std::chrono::steady_clock::now() + kLoadingScreenWait;
        // Readiness is tested before the deadline and the sleep, so a screen that is ready at once
        // causes no delay.
        while (!ENG_fn_lShellCall("ENG_fn_bLoadingScreenReady", [] { return ENG_fn_bLoadingScreenReady() ? 1 : 0; })) {
            if (std::chrono::steady_clock::now() >= deadline) {
                Trov::Log(Trov::LogWarning, "kova: the loading screen showed no image; start-up goes on\n");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        Trov::Log(Trov::LogWarning, "kova: no loading screen\n");
    }

    ENG_fn_vShellStep("ENG_fn_bApplyOption");
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i)
        ENG_fn_bApplyOption(i);
    ENG_fn_vShellStep("PFX_fn_vCompileHdrShaders");
    PFX_fn_vCompileHdrShaders();

    // The loading screen has to be stopped on this path too, since ENG_fn_vShutDown does not do
    // it.
    if (pstApp->m_bBigFileMissing) {
        ENG_fn_vShellStep("ENG_fn_vStopLoadingScreen");
        ENG_fn_vStopLoadingScreen();
        return false;
    }
    ENG_fn_vShellStep("GDRV_fn_vInitGraphicsManagers");
    GDRV_fn_vInitGraphicsManagers(pstApp->m_bEngineRasters);
    ENG_fn_vLogLoadedGraphics("after start-up");
    // The result is dropped on purpose of the flow here: a failed load leaves the current world
    // null, which ENG_fn_vRunApplication tests, and the loading screen must be stopped either way.
    ENG_fn_lShellCall("ENG_fn_bLoadInitialMap", [&] { return ENG_fn_bLoadInitialMap(pstApp) ? 1 : 0; });
    ENG_fn_vShellStep("ENG_fn_vStopLoadingScreen");
    ENG_fn_vStopLoadingScreen();
    return true;
}

bool ENG_fn_bOpenBigFile(ENG_st_Application* pstApp)
{
    if (!pstApp->m_szBigFileName[0])
        return false;
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    // The tests run from left to right, so the key table is read only from a file that opened. The
    // index lookup below depends on that table.
    if (!poKeys || !poKeys->bOpen(pstApp->m_szBigFileName) || !poKeys->bReadKeyTable())
        return false;
    // A file that opens but lacks the engine state key counts as missing, and its packs are not
    // opened.
    if (BIG_fn_lKeyToIndex(ENG_C_ulEngineStateKey) < 0)
        return false;
    BIG_fn_vOpenPacks(false);
    return true;
}

// Loads the world named by "/key" or, failing that, the first world of the engine state, then
// attaches the viewport, boots the AI module and selects the shader group. The later steps all
// need the world, so they follow the wait for the loads.
bool ENG_fn_bLoadInitialMap(ENG_st_Application* pstApp)
{
    ENG_st_EngineState* pstState = ENG_fn_pstGetEngineState();

    // The initial world builds no update match table.
    ENG_fn_vShellStep("ENV_fn_vSetStreamedTextures");
    ENV_fn_vSetStreamedTextures(ENV_fn_pstGetSuperTextureManager(), true);
    if (pstState)
        WOR_fn_vEnableMatchTable(pstState, false);

    ENG_fn_vShellStep("LOA_fn_vNextLoadTracker");
    LOA_fn_vNextLoadTracker();
    ENG_fn_vShellStep("LOA_fn_vStartTracking");
    LOA_fn_vStartTracking();

    const u32 ulKey = ENG_g_ulInitialWorldKey;
    // Without a usable key the index is -1 and no lookup is made. BIG_fn_lKeyToIndex also answers
    // below zero for a key it does not find.
    const s32 lIndex = (ulKey != 0 && ulKey != BIG_C_ulNoKey) ? BIG_fn_lKeyToIndex(ulKey) : -1;
    void** ppWorld = reinterpret_cast<void**>(&WOR_g_CurrentWorld);
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    ENG_fn_vShellStep("LOA_cl_Loader::bLoadIndex");
    // The slot is the current world: the loader refuses a key of another type.
    if (!poLoader || !poLoader->bLoadIndex(lIndex, 1, nullptr, ppWorld, WOR_C_uwTypeWorld)) {
        *ppWorld = nullptr;
        // The slot was just cleared, so nothing from the failed attempt remains. Without an engine
        // state there is no second choice, and the slot stays null for the error below.
        if (pstState) {
            ENG_fn_vShellStep("LOA_fn_bAcquireKey");
            LOA_fn_bAcquireKey(ENG_fn_ulGetFirstWorldKey(pstState), ppWorld, nullptr, WOR_C_uwTypeWorld);
        }
    }
    ENG_fn_vShellStep("LOA_fn_vWaitForAllLoads");
    LOA_fn_vWaitForAllLoads();

    // The global is read only after the wait, when the requested loads have had their chance to
    // fill the slot.
    WOR_st_World* pstWorld = WOR_g_CurrentWorld;
    if (!pstWorld) {
        ENG_fn_vShellStep("MessageBox");
        MessageBox(nullptr, "Failed to load initial map.  The game will shutdown now.", "Startup Error", MB_OK);
        return false;
    }

    REN_st_Viewport* pstViewport = pstApp->m_pstViewport;
    ENG_fn_vShellStep("WOR_fn_ucAddViewport");
    WOR_fn_ucAddViewport(pstWorld, pstViewport);
    // The flag is added to those already set, so the other viewport flags survive.
    if (pstViewport)
        REN_fn_vSetViewportFlags(pstViewport, REN_fn_ulGetViewportFlags(pstViewport) | REN_C_ulViewportInUse);
    ENG_fn_vShellStep("WOR_fn_vAfterLoadInit");
    WOR_fn_vAfterLoadInit(nullptr);
    ENG_fn_vLogWorldGraphics(WOR_fn_ulGetWorldKey(pstWorld));
    // The load report closes one second later.
    if (pstState)
        ENG_fn_vSetLoadReportCountdown(pstState, 1.0f);
    ENG_fn_vShellStep("AI_fn_lLoadAndBootAIDll");
    AI_fn_lLoadAndBootAIDll();
    WOR_fn_vSetWorldInitialised(pstWorld);

    const s32 lGroup = WOR_fn_lGetWorldGroup(pstState, WOR_fn_ulGetWorldKey(pstWorld));
    ENG_fn_vShellStep("SHC_fn_lCreatePendingShaders");
    // The group is narrowed to 8 bits for the shader calls, while the driver keeps all 32. A group
    // of 258 would be 2 here and 258 there, so groups must stay below 256.
    SHC_fn_lCreatePendingShaders(0, static_cast<u8>(lGroup), 0xFFFFFFFFu);
    SHC_fn_vSetCurrentGroup(static_cast<u8>(lGroup));
    if (GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver())
        poDriver->m_ulWorldGroup = static_cast<u32>(lGroup);
    return true;
}

// Each pass runs one frame, then world changes, then the device test and messages, then the
// reports. A quit request raised during a frame still lets the rest of that pass run.
void ENG_fn_vRunMainLoop(ENG_st_Application* pstApp)
{
    u32 ulFrames = 0;
    ENG_fn_vInitObjectTrace();
    ENG_fn_vBeginFrameReport();
    while (!ENG_g_QuitFlag) {
        // ulFrames counts finished frames, hence the + 1: the first frame is marked 1, and
        // ENG_fn_vReportFrame also gets 1 for it after the increment.
        ENG_fn_vMarkFrame(ulFrames + 1);
        ENG_fn_vShellStep("ENG_fn_lRunFrame");
        ENG_fn_lRunFrame(pstApp->m_bPause);
        ++ulFrames;
        ENG_fn_vTraceObjects(ENG_fn_pdGetClock()->m_dTotalGameTime);
        ENG_fn_vTracePoses(pstApp->m_pstViewport);
        // No frame task runs during a world change.
        ENG_fn_vShellStep("WOR_fn_vServiceWorldRequests");
        // The hold must be released on every path, so an early exit added between these two calls
        // would leave the clock held.
        W32_fn_vHoldEndRequestClock(true);
        WOR_fn_vServiceWorldRequests();
        W32_fn_vHoldEndRequestClock(false);

        // While the device is unavailable, messages are still pumped (so that
        // the program can be closed) but no frame runs.
        HRESULT hr;
        // The body runs at least once, so messages are pumped after every frame even when the
        // device is fine.
        do {
            GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
            hr = static_cast<HRESULT>(ENG_fn_lShellCall("TestCooperativeLevel", [&] {
                // A missing driver counts as a lost device, which keeps the program in this inner
                // loop, pumping messages, until the quit flag is set.
                return static_cast<s32>(poDriver ? GDRV_fn_hTestCooperativeLevel(poDriver) : D3DERR_DEVICELOST);
            }));
            // This code means that a lost device can now be reset. hr keeps its failing value
            // after the recovery, so the loop goes round again and a fresh test decides whether
            // frames may resume.
            if (hr == D3DERR_DEVICENOTRESET) {
                ENG_fn_vShellStep("GDRV_fn_vRecoverDevice");
                GDRV_fn_vRecoverDevice(poDriver);
                // The HDR depth sharing is set up again after a recovery. The driver is tested for
                // null because a hook can supply the answer that leads here.
                if (poDriver && GDRV_fn_bIsHdrOn(poDriver) && pstApp->m_pstViewport)
                    ENG_fn_vShareHdrDepth(pstApp->m_pstViewport, REN_fn_ucGetViewportHdrTarget(pstApp->m_pstViewport));
            }
            ENG_fn_vShellStep("ENG_fn_vPumpMessages");
            ENG_fn_vPumpMessages();
        } while (FAILED(hr) && !ENG_g_QuitFlag);
        ENG_fn_vReportFrame(ulFrames);
        ENG_fn_vReportTerrain(ulFrames);
        ENG_fn_vReportSound();
    }
    Trov::LogF(Trov::LogInfo, "kova: main loop ended after %u frames\n", ulFrames);
    ENG_fn_vEndFrameReport();
}

void ENG_fn_vPumpMessages()
{
    MSG msg;
    // PeekMessage does not wait, so the function returns once the queue is empty. The null window
    // takes messages of all this thread's windows and also those posted to the thread itself, such
    // as WM_QUIT.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ENG_g_QuitFlag = 1;
            // Messages still queued behind WM_QUIT are left undispatched.
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Only the world, the viewport and the input manager are tested before use. The other calls are
// made even after a start-up that ended early, so each must accept a subsystem that was never
// started.
void ENG_fn_vShutDown(ENG_st_Application* pstApp)
{
    // The world goes before the viewport because it was given that viewport when it was loaded.
    if (WOR_g_CurrentWorld) {
        ENG_fn_vShellStep("WOR_fn_vFreeWorld");
        WOR_fn_vFreeWorld(WOR_g_CurrentWorld, nullptr, 1, 0);
        WOR_g_CurrentWorld = nullptr;
    }
    if (pstApp->m_pstViewport) {
        // A world kept loaded after a switch still lists the viewport; its
        // free comes with the engine's reset, after this one.
        ENG_fn_vShellStep("WOR_fn_vForgetViewport");
        // This has to come before the free, or a world still in memory would hold a pointer to a
        // viewport that no longer exists.
        WOR_fn_vForgetViewport(pstApp->m_pstViewport);
        ENG_fn_vShellStep("REN_fn_vFreeViewport");
        REN_fn_vFreeViewport(pstApp->m_pstViewport);
        pstApp->m_pstViewport = nullptr;
    }
    ENG_fn_vShellStep("ENG_fn_vResetEngine");
    ENG_fn_vResetEngine();
    ENG_fn_vShellStep("GDRV_fn_vCloseGraphics");
    GDRV_fn_vCloseGraphics();
    // Vibration is stopped while the input manager can still be reached, before the engine is
    // closed.
    if (INP_cl_Manager* poInput = INP_fn_pGetManager()) {
        ENG_fn_vShellStep("INP_fn_vStopVibration");
        poInput->INP_fn_vStopVibration(0, INP_c_ucAllSlots, 0.0f);
    }
    ENG_fn_vShellStep("BIG_fn_vFreePositionTable");
    BIG_fn_vFreePositionTable();
    ENG_fn_vShellStep("ENG_fn_vCloseEngine");
    ENG_fn_vCloseEngine();
    ENG_fn_vShellStep("AI_fn_vCloseAI");
    AI_fn_vCloseAI();
    ENG_fn_vShellStep("GDRV_fn_vCloseGraphicsDevice");
    // The device is closed separately from GDRV_fn_vCloseGraphics, after the engine and the AI
    // have closed.
    GDRV_fn_vCloseGraphicsDevice();
    ENG_fn_vShellStep("ENG_fn_vCloseBase");
    ENG_fn_vCloseBase();
    ENG_fn_vShellStep("Trov::BlockPool delete");
    // The last three steps mirror the start, where the core user came first, then the block pool,
    // then the base.
    ENG_fn_vDeleteBlockPool();
    ENG_fn_vShellStep("Trov::Shutdown");
    ENG_fn_vReleaseCoreUser();
}
