/*
 * Stores registry keys and values in two SQLite tables and finds the user's documents folder.
 * Opening or creating a key resolves the base handle to a path and a database, appends the sub-key
 * names and puts a key record into a handle table. Reading and writing values start from such a
 * handle, check its access bits and run one statement under the database's lock. The open database
 * is cached and shared with the keys opened from it. The folder query uses no table: it works from
 * environment variables and the user-dirs file.
 */
#include "platform/win32/win32_registry.h"

#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_handles.h"

#include "platform/base/plt_log.h"
#include "platform/base/plt_regular_file.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

// One open database file. SQLite serialises calls on a connection, but a
// transaction spans several calls, so the stand-in's own lock keeps the
// storage thread's writes and the main thread's reads apart.
struct W32_st_RegDatabase {
    // Held around each group of statements on m_pDb, including the sqlite3_changes calls, whose
    // answer belongs to the connection's latest change.
    std::mutex m_oLock;
    sqlite3* m_pDb = nullptr;
    std::string m_oPath;
    ~W32_st_RegDatabase()
    {
        // The pointer stays null if no open was tried. A failed sqlite3_open_v2 usually still
        // hands out a connection, which must be closed as well.
        if (m_pDb)
            sqlite3_close(m_pDb);
    }
};

// A key shares ownership of its database, so it goes on using the file it was opened from even
// after the cached database is replaced.
struct W32_st_RegKey {
    std::string m_oPath;  // "HKCU\Software\..." without a trailing backslash
    // The rights asked for at opening; lTakeKey compares them with what a call needs.
    REGSAM m_ulAccess = 0;
    std::shared_ptr<W32_st_RegDatabase> m_poDb;
};

W32_cl_HandleTable<W32_st_RegKey> g_oKeys;

// Opened keys carry bit 33 so that no key handle equals a predefined root.
constexpr std::uintptr_t kKeyTag = std::uintptr_t(1) << 33;
// The root's path, from which stored key paths begin. RegSetValueEx spells the same text inside
// its SQL, so the two must change together.
constexpr const char* kCurrentUser = "HKCU";

// Guards g_poDatabase and also the remembered path in vSayUnusable, which is called with this lock
// held. It is separate from the lock inside each database.
std::mutex g_oDatabaseLock;
std::shared_ptr<W32_st_RegDatabase> g_poDatabase;

// Says why the settings cannot be kept, once for each path in turn (every
// registry call asks again).
void vSayUnusable(const std::string& oPath, const char* szWhy)
{
    // Only the latest path is remembered, so failures at A, then B, then A again are logged three
    // times.
    static std::string s_oSaid;
    if (s_oSaid == oPath)
        return;
    s_oSaid = oPath;
    PLT_fn_vLogF(PLT_C_ulLogError, "the settings database \"%s\" %s: settings are neither read nor kept\n",
                 oPath.c_str(), szWhy);
}

bool bExec(sqlite3* pDb, const char* szSql)
{
    return sqlite3_exec(pDb, szSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The database of the current config folder. The folder follows KOVA_HOME,
// which tests change between cases, so the cached connection is replaced when
// the path it was opened at is no longer the one asked for.
std::shared_ptr<W32_st_RegDatabase> poOpenDatabase()
{
    char szFolder[4096];
    if (!W32_fn_bGetFolder(W32_eFolder_Config, szFolder, sizeof szFolder))
        return nullptr;
    const std::string oPath = std::string(szFolder) + "/registry.sqlite3";

    std::lock_guard<std::mutex> guard(g_oDatabaseLock);
    // Keys opened earlier keep their own reference, so replacing the cached pointer further down
    // does not close a database still in use.
    if (g_poDatabase && g_poDatabase->m_oPath == oPath)
        return g_poDatabase;

    // A pipe in the database's place would hold the first read for ever; a
    // folder, device or socket is no database either.
    if (const char* szKind = PLT_fn_szNotRegularKind(oPath.c_str())) {
        vSayUnusable(oPath, (std::string("is ") + szKind + ", not a file").c_str());
        return nullptr;
    }
    auto poDb = std::make_shared<W32_st_RegDatabase>();
    poDb->m_oPath = oPath;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(oPath.c_str(), &poDb->m_pDb, flags, nullptr) != SQLITE_OK) {
        vSayUnusable(oPath, (std::string("cannot be opened: ") + sqlite3_errmsg(poDb->m_pDb)).c_str());
        return nullptr;
    }
    // Another process of the game may hold the file for a moment.
    sqlite3_busy_timeout(poDb->m_pDb, 5000);
    // NOCASE on the columns makes the plain "=" comparisons in the queries ignore case, for ASCII
    // letters only. It also makes the primary keys treat "Game" and "GAME" as the same name.
    if (!bExec(poDb->m_pDb, "PRAGMA synchronous=FULL;") ||
        !bExec(poDb->m_pDb,
               "CREATE TABLE IF NOT EXISTS reg_key (path TEXT PRIMARY KEY COLLATE NOCASE);"
               "CREATE TABLE IF NOT EXISTS reg_value (key TEXT NOT NULL COLLATE NOCASE,"
               " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB,"
               " PRIMARY KEY (key, name));")) {
        vSayUnusable(oPath, (std::string("cannot be used: ") + sqlite3_errmsg(poDb->m_pDb)).c_str());
        return nullptr;
    }
    // The database is cached only after the whole set-up worked. After a failure poDb closes the
    // connection and the next call tries again.
    g_poDatabase = poDb;
    return poDb;
}

// Table handle 5 is given out as 0x200000005 and comes back here as 5. HKEY_CURRENT_USER,
// 0x80000001, lacks bit 33 and gives 0, which callers treat as no key.
std::uintptr_t ulHandleOf(HKEY hKey)
{
    const std::uintptr_t ul = reinterpret_cast<std::uintptr_t>(hKey);
    return (ul & kKeyTag) ? (ul & ~kKeyTag) : 0;
}

// Path and database of a key handle: a predefined root or an opened key.
bool bResolveBase(HKEY hKey, std::string* pPath, std::shared_ptr<W32_st_RegDatabase>* ppoDb)
{
    if (hKey == HKEY_CURRENT_USER) {
        *pPath = kCurrentUser;
        *ppoDb = nullptr;  // the current database, opened by the caller
        return true;
    }
    // Any other predefined root has no tag either, so it is refused as an unknown handle.
    const std::uintptr_t handle = ulHandleOf(hKey);
    W32_st_RegKey* pKey = handle ? g_oKeys.pFind(handle) : nullptr;
    if (!pKey)
        return false;
    *pPath = pKey->m_oPath;
    *ppoDb = pKey->m_poDb;
    return true;
}

// Appends the names of a sub-key path, skipping empty ones (so doubled and
// trailing backslashes change nothing).
void vAppendSubKey(std::string* pPath, const char* szSubKey)
{
    if (!szSubKey)
        return;
    // Each name is added with one backslash before it: "HKCU" with "\Software\\Game\" becomes
    // "HKCU\Software\Game". Equal keys thus get equal paths, which the table look-ups rely on.
    const char* p = szSubKey;
    while (*p) {
        while (*p == '\\')
            ++p;
        const char* pEnd = p;
        while (*pEnd && *pEnd != '\\')
            ++pEnd;
        if (pEnd != p) {
            pPath->push_back('\\');
            pPath->append(p, static_cast<size_t>(pEnd - p));
        }
        p = pEnd;
    }
}

// Owns one prepared statement. Declare it after the lock guard, so that it is finalised while the
// database is still locked.
class Statement {
public:
    Statement(sqlite3* pDb, const char* szSql)
    {
        // A failed prepare leaves null, which bValid reports and sqlite3_finalize accepts. Callers
        // test bValid before they bind or step.
        if (sqlite3_prepare_v2(pDb, szSql, -1, &m_pStmt, nullptr) != SQLITE_OK)
            m_pStmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_pStmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool bValid() const { return m_pStmt != nullptr; }
    sqlite3_stmt* p() const { return m_pStmt; }
    // SQLite counts parameters from 1. SQLITE_TRANSIENT makes it copy the text, so a temporary
    // string may be passed.
    void vBindText(int i, const std::string& o) { sqlite3_bind_text(m_pStmt, i, o.c_str(), -1, SQLITE_TRANSIENT); }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};

bool bKeyExists(sqlite3* pDb, const std::string& oPath)
{
    // The root has no row in reg_key and exists without being created.
    if (oPath == kCurrentUser)
        return true;
    Statement st(pDb, "SELECT 1 FROM reg_key WHERE path = ?1;");
    if (!st.bValid())
        return false;
    st.vBindText(1, oPath);
    return sqlite3_step(st.p()) == SQLITE_ROW;
}

HKEY hAddKey(const std::string& oPath, REGSAM ulAccess, std::shared_ptr<W32_st_RegDatabase> poDb)
{
    auto poKey = std::make_unique<W32_st_RegKey>();
    poKey->m_oPath = oPath;
    poKey->m_ulAccess = ulAccess;
    poKey->m_poDb = std::move(poDb);
    const std::uintptr_t handle = g_oKeys.ulAdd(std::move(poKey));
    // A handle of 0 from the table means the key was not added; it must not be tagged, or it would
    // look like a valid key.
    return handle ? reinterpret_cast<HKEY>(handle | kKeyTag) : nullptr;
}

std::string oValueName(const char* szName)
{
    // Null and the empty name lead to the same row, the key's default value.
    return szName ? std::string(szName) : std::string();
}

// The opened key of a handle with the access it needs, or an error code.
LONG lTakeKey(HKEY hKey, REGSAM ulNeed, W32_st_RegKey** ppKey)
{
    // HKEY_CURRENT_USER itself is refused here: values are reached through an opened key, which
    // RegOpenKeyEx with a null sub-key gives for the root.
    const std::uintptr_t handle = ulHandleOf(hKey);
    W32_st_RegKey* pKey = handle ? g_oKeys.pFind(handle) : nullptr;
    if (!pKey)
        return ERROR_INVALID_HANDLE;
    // All the needed bits must be present. KEY_READ (0x20019) contains KEY_QUERY_VALUE (1) but not
    // KEY_SET_VALUE (2), so a key opened with it cannot be written.
    if ((pKey->m_ulAccess & ulNeed) != ulNeed)
        return ERROR_ACCESS_DENIED;
    *ppKey = pKey;
    return ERROR_SUCCESS;
}

// What opening and creating share: the result cleared, the base key's path
// and database, the length of the base's path, and the full path.
LONG lBeginOpen(HKEY hKey, const char* subKey, PHKEY phkResult, std::string* pPath,
                std::shared_ptr<W32_st_RegDatabase>* ppoDb, size_t* pulBaseLength)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (!bResolveBase(hKey, pPath, ppoDb))
        return ERROR_INVALID_HANDLE;
    // Only the root arrives without a database; a sub-key of an opened key stays in that key's
    // database.
    if (!*ppoDb && !(*ppoDb = poOpenDatabase()))
        return ERROR_REGISTRY_IO_FAILED;
    *pulBaseLength = pPath->size();
    vAppendSubKey(pPath, subKey);
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyEx(HKEY hKey, const char* subKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    std::string oPath;
    std::shared_ptr<W32_st_RegDatabase> poDb;
    size_t ulBaseLength = 0;
    if (const LONG lError = lBeginOpen(hKey, subKey, phkResult, &oPath, &poDb, &ulBaseLength))
        return lError;
    {
        std::lock_guard<std::mutex> guard(poDb->m_oLock);
        if (!bKeyExists(poDb->m_pDb, oPath))
            return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = hAddKey(oPath, samDesired, poDb);
    return *phkResult ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

LONG RegCreateKeyEx(HKEY hKey, const char* subKey, DWORD, char*, DWORD, REGSAM samDesired, void*,
                    PHKEY phkResult, DWORD* disposition)
{
    std::string oPath;
    std::shared_ptr<W32_st_RegDatabase> poDb;
    size_t ulBaseLength = 0;
    if (const LONG lError = lBeginOpen(hKey, subKey, phkResult, &oPath, &poDb, &ulBaseLength))
        return lError;

    bool bCreated = false;
    {
        std::lock_guard<std::mutex> guard(poDb->m_oLock);
        sqlite3* pDb = poDb->m_pDb;
        // IMMEDIATE takes the write lock at the start, so any wait for another process happens
        // here and not halfway through the inserts.
        if (!bExec(pDb, "BEGIN IMMEDIATE;"))
            return ERROR_REGISTRY_IO_FAILED;
        bool bOk = true;
        {
            Statement st(pDb, "INSERT OR IGNORE INTO reg_key (path) VALUES (?1);");
            bOk = st.bValid();
            // Every key from the base down to the new one.
            for (size_t i = ulBaseLength + 1; bOk && i <= oPath.size(); ++i) {
                // Stops at each separator and at the end. For base "HKCU" and path "HKCU\A\B", i =
                // 6 inserts "HKCU\A" and i = 8 inserts "HKCU\A\B".
                if (i != oPath.size() && oPath[i] != '\\')
                    continue;
                st.vBindText(1, oPath.substr(0, i));
                bOk = sqlite3_step(st.p()) == SQLITE_DONE;
                // An ignored insert changes no row. The flag is overwritten on each turn, so in
                // the end it speaks for the last key only, not for its parents. With no sub-key
                // the loop does not run and the key counts as existing.
                bCreated = sqlite3_changes(pDb) > 0;
                sqlite3_reset(st.p());
            }
        }
        if (!bOk || !bExec(pDb, "COMMIT;")) {
            // A failed COMMIT can leave the transaction open, and the next BEGIN on this shared
            // connection would then fail.
            bExec(pDb, "ROLLBACK;");
            return ERROR_REGISTRY_IO_FAILED;
        }
    }
    *phkResult = hAddKey(oPath, samDesired, poDb);
    if (!*phkResult)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (disposition)
        *disposition = bCreated ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey)
{
    // The root is not in the handle table, so closing it does nothing and succeeds.
    if (hKey == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    const std::uintptr_t handle = ulHandleOf(hKey);
    return handle && g_oKeys.poRemove(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY hKey, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* cbData)
{
    W32_st_RegKey* pKey = nullptr;
    if (const LONG lError = lTakeKey(hKey, KEY_QUERY_VALUE, &pKey))
        return lError;
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(pKey->m_poDb->m_oLock);
    Statement st(pKey->m_poDb->m_pDb, "SELECT type, data FROM reg_value WHERE key = ?1 AND name = ?2;");
    if (!st.bValid())
        return ERROR_REGISTRY_IO_FAILED;
    st.vBindText(1, pKey->m_oPath);
    st.vBindText(2, oValueName(valueName));
    const int step = sqlite3_step(st.p());
    // DONE without a row means there is no such value; other results except ROW are database
    // errors.
    if (step == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW)
        return ERROR_REGISTRY_IO_FAILED;
    const DWORD ulType = static_cast<DWORD>(sqlite3_column_int64(st.p(), 0));
    // The pointer belongs to the statement, so the bytes are copied out before st is finalised. It
    // is null for an empty blob, hence the size test before memcpy.
    const void* pBytes = sqlite3_column_blob(st.p(), 1);
    const DWORD ulSize = static_cast<DWORD>(sqlite3_column_bytes(st.p(), 1));
    if (type)
        *type = ulType;
    if (!data) {
        if (cbData)
            *cbData = ulSize;
        return ERROR_SUCCESS;
    }
    // A 4-byte value read into a 2-byte buffer sets *cbData to 4 and leaves data untouched; the
    // type has already been answered.
    if (*cbData < ulSize) {
        *cbData = ulSize;
        return ERROR_MORE_DATA;
    }
    if (ulSize)
        std::memcpy(data, pBytes, ulSize);
    *cbData = ulSize;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD cbData)
{
    W32_st_RegKey* pKey = nullptr;
    if (const LONG lError = lTakeKey(hKey, KEY_SET_VALUE, &pKey))
        return lError;
    // The upper limit is the largest int, because sqlite3_bind_blob takes the length as an int.
    if ((!data && cbData) || (type == REG_DWORD && cbData != 4) || cbData > 0x7FFFFFFFu)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(pKey->m_poDb->m_oLock);
    sqlite3* pDb = pKey->m_poDb->m_pDb;
    // One statement is one transaction: the old value stays until the new
    // one is written whole.
    Statement st(pDb,
                 "INSERT INTO reg_value (key, name, type, data) SELECT ?1, ?2, ?3, ?4"
                 " WHERE ?1 = 'HKCU' COLLATE NOCASE OR EXISTS (SELECT 1 FROM reg_key WHERE path = ?1)"
                 " ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data;");
    if (!st.bValid())
        return ERROR_REGISTRY_IO_FAILED;
    st.vBindText(1, pKey->m_oPath);
    st.vBindText(2, oValueName(valueName));
    sqlite3_bind_int64(st.p(), 3, type);
    // A null pointer would store SQL NULL, so an empty value passes a non-null pointer with length
    // 0.
    sqlite3_bind_blob(st.p(), 4, data ? static_cast<const void*>(data) : "", static_cast<int>(cbData), SQLITE_TRANSIENT);
    if (sqlite3_step(st.p()) != SQLITE_DONE)
        return ERROR_REGISTRY_IO_FAILED;
    // No changed row means the WHERE clause held the insert back: the key is not the root and has
    // no row in reg_key.
    return sqlite3_changes(pDb) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

namespace {

std::string oEnv(const char* szName)
{
    const char* sz = std::getenv(szName);
    return sz ? std::string(sz) : std::string();
}

// XDG_DOCUMENTS_DIR from the user-dirs file: a line XDG_DOCUMENTS_DIR="..."
// whose value may start with $HOME.
std::string oUserDirsDocuments(const std::string& oHome)
{
    std::string oConfig = oEnv("XDG_CONFIG_HOME");
    if (oConfig.empty())
        oConfig = oHome + "/.config";
    FILE* pFile = PLT_fn_pOpenRegularStream((oConfig + "/user-dirs.dirs").c_str(), "r");
    if (!pFile)
        return {};
    std::string oResult;
    char szLine[1024];
    static const char kKey[] = "XDG_DOCUMENTS_DIR=\"";
    while (std::fgets(szLine, sizeof szLine, pFile)) {
        // The length leaves out the terminator, so only the start of the line is compared; a
        // commented-out line does not match.
        if (std::strncmp(szLine, kKey, sizeof kKey - 1) != 0)
            continue;
        std::string oValue(szLine + sizeof kKey - 1);
        const size_t ulQuote = oValue.find('"');
        if (ulQuote == std::string::npos)
            continue;
        oValue.resize(ulQuote);
        // "$HOME/Docs" with the home folder "/home/u" becomes "/home/u/Docs"; 5 is the length of
        // "$HOME".
        if (oValue.rfind("$HOME", 0) == 0)
            oValue = oHome + oValue.substr(5);
        // Relative paths are dropped. The loop goes on after a match, so the last usable line
        // wins.
        if (!oValue.empty() && oValue[0] == '/')
            oResult = oValue;
    }
    std::fclose(pFile);
    return oResult;
}

std::string oDocumentsFolder()
{
    const std::string oKova = oEnv("KOVA_HOME");
    if (!oKova.empty())
        return oKova + "/Documents";
    const std::string oXdg = oEnv("XDG_DOCUMENTS_DIR");
    // A relative path is passed over and the search goes on with the user-dirs file.
    if (!oXdg.empty() && oXdg[0] == '/')
        return oXdg;
    std::string oHome = oEnv("HOME");
    if (oHome.empty())
        return {};
    const std::string oDirs = oUserDirsDocuments(oHome);
    return oDirs.empty() ? oHome + "/Documents" : oDirs;
}

bool bMakeFolders(std::string oPath)
{
    // Makes each parent in turn: "/a/b" gives "/a" at i = 2 and "/a/b" at i = 4. Starting at 1
    // avoids an empty first name.
    for (size_t i = 1; i <= oPath.size(); ++i) {
        if (i != oPath.size() && oPath[i] != '/')
            continue;
        const std::string oPart = oPath.substr(0, i);
        if (mkdir(oPart.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also given when a plain file has the name, so the finished path is checked to be a
    // folder.
    struct stat st;
    return stat(oPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

HRESULT SHGetFolderPath(HWND, int csidl, HANDLE, DWORD, char* path)
{
    // The create flag is masked out first: 0x8005 and 0x0005 both ask for the documents folder.
    if (!path || (csidl & ~CSIDL_FLAG_CREATE) != CSIDL_PERSONAL)
        return E_INVALIDARG;
    path[0] = 0;
    std::string oFolder = oDocumentsFolder();
    // Stops at one character so that the root folder "/" is not emptied.
    while (oFolder.size() > 1 && oFolder.back() == '/')
        oFolder.pop_back();
    // A path of exactly MAX_PATH characters is refused, as the terminator needs a place too.
    if (oFolder.empty() || oFolder.size() >= MAX_PATH)
        return E_FAIL;
    struct stat st;
    const bool bExists = stat(oFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!bExists && (!(csidl & CSIDL_FLAG_CREATE) || !bMakeFolders(oFolder)))
        return E_FAIL;
    std::memcpy(path, oFolder.c_str(), oFolder.size() + 1);
    return S_OK;
}
