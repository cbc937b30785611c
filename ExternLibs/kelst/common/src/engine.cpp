#include "ExternLibs/kelst/Include/Common/kelst/engine.h"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"

namespace kelst {

namespace {
constexpr const char* kEngineSource = "engine";

void SetResult(Int32* result, Int32 code)
{
    if (result)
        *result = code;
}

// Everything the bank's packages hold into one that has left it is let go
// of (see ReleaseHoldersOf), the copies its load made removed, and the
// package deleted; answers how many references were cut.
Int32 Depart(const PackageBank& bank, Package* gone)
{
    DuplicateAreaManager* duplicates = DuplicateAreaManager::Exists() ? DuplicateAreaManager::Get() : nullptr;
    Int32 cut = 0;
    {
        // In force up to the delete: the copies' departure tells pages too.
        const Departure departure(gone);
        const DepartureInForce inForce(departure);
        cut = ReleaseHoldersOf(bank, departure);
        if (duplicates)
            duplicates->RemoveDuplicates(gone);
    }
    delete gone;
    if (duplicates)
        cut += duplicates->TakeCutLinksCount();
    return cut;
}

// A package the load made and does not bank goes through the same door as
// an unload: what its reading already handed out (copies recorded under
// it, the host's font requests naming it) and what a relink solved into it
// are let go before it is deleted.
void Refuse(const PackageBank& bank, Package* package)
{
    if (!package)
        return;
    char name[96];
    const FileKey* file = package->GetFileName();
    std::snprintf(name, sizeof name, "%s", file ? file->GetName().c_str() : "");
    const Int32 cut = Depart(bank, package);
    if (cut > 0) {
        char text[sizeof name + 96];
        std::snprintf(text, sizeof text, "load of \"%s\" refused: %d links of other packages into it cut", name, cut);
        KELST_ASSERT_AS(kEngineSource, false, text);
    }
}

// Links that an unload detached and that name the package just loaded are
// solved again. A link solved now may close a loop or fan out past the
// budget, and not only for its own package: one whose areas show a
// re-solved package's areas (a chain reloaded out of order) now walks
// through the new links too. So every package that got links back, and
// every other package whose areas reach one of those, is checked again as
// at its load, each once, and what a package shows is checked before what
// shows it (a loop across packages in load order): each check then meets
// the packages below it already trimmed, as a load in that order would,
// whatever order the loads and unloads came in. The package just loaded
// was checked at its load: the links given back lead into it, so what it
// reaches through them is a loop, cut at the re-solved package's link.
Int32 Relink(const PackageBank& bank, Package* loaded)
{
    Int32 relinked = 0;
    Vector<Package*> resolved;
    for (UInt32 i = 0; i < bank.size(); ++i) {
        Package* other = bank[i];
        if (!other || other == loaded)
            continue;
        RelinkVisitor relinker(other, bank, loaded);
        other->Accept(relinker);
        // Materials and fonts regained lead nowhere: no check for them.
        relinked += relinker.GetRegainedCount();
        if (relinker.GetRelinkedCount() == 0)
            continue;
        relinked += relinker.GetRelinkedCount();
        InvalidLinkSolverVisitor invalidLinks;
        other->Accept(invalidLinks);
        if (!resolved.push_back(other)) {
            // No room to gather it: it is checked alone, now.
            LinkNestingCheck nesting(other);
            nesting.Run();
        }
    }
    if (resolved.empty())
        return relinked;
    // The packages to check again, in load order.
    Vector<Package*> checked;
    for (UInt32 i = 0; i < bank.size(); ++i) {
        Package* other = bank[i];
        if (!other || other == loaded)
            continue;
        bool again = false;
        for (const Package* package : resolved)
            again = again || package == other;
        if ((again || PackageReaches(other, resolved)) && !checked.push_back(other)) {
            LinkNestingCheck nesting(other);
            nesting.Run();
        }
    }
    // Which of them each reaches, before any is checked (a check only
    // cuts, so the order found stays one where the shown come first).
    const UInt32 count = checked.size();
    Vector<bool> reaches;
    Vector<bool> done;
    bool ordered = reaches.reserve(count * count) && done.reserve(count);
    for (UInt32 i = 0; ordered && i < count; ++i) {
        Vector<bool> reached;
        ordered = PackagesReached(checked[i], checked, &reached);
        for (UInt32 j = 0; ordered && j < count; ++j)
            reaches.push_back(reached[j] && i != j);
        done.push_back(false);
    }
    if (!ordered) {
        // No room to order them: in load order, as found.
        for (Package* package : checked) {
            LinkNestingCheck nesting(package);
            nesting.Run();
        }
        return relinked;
    }
    for (UInt32 step = 0; step < count; ++step) {
        // The first in load order that reaches none still unchecked; in a
        // loop across packages, the first left.
        UInt32 next = count;
        for (UInt32 i = 0; i < count && next == count; ++i) {
            bool below = !done[i];
            for (UInt32 j = 0; j < count && below; ++j)
                below = done[j] || !reaches[i * count + j];
            if (below)
                next = i;
        }
        for (UInt32 i = 0; i < count && next == count; ++i)
            if (!done[i])
                next = i;
        done[next] = true;
        LinkNestingCheck nesting(checked[next]);
        nesting.Run();
    }
    return relinked;
}
}  // namespace

Engine::Engine() : m_pageStack(true, true)
{
    KELST_ASSERT(kEngineSource, m_packageBank.empty());
    DisplayStack::Create();
    // The default timing object of areas without a strategy of their own.
    TimingStrategyManager::Create();
    StringServer::Create();
    DuplicateAreaManager::Create();
    MaterialManager::Create();
    DuplicateAreaManager::Get()->SetPackageBank(&m_packageBank);
}

Engine::~Engine()
{
    // In load order, as the host would unload them; the packages still to go
    // keep no pointer into one that went (a list's item copies would be
    // asked of their freed package).
    while (!m_packageBank.empty()) {
        Package* package = m_packageBank[0];
        m_packageBank.erase(0);
        Depart(m_packageBank, package);
    }
    if (DuplicateAreaManager::Exists())
        DuplicateAreaManager::Get()->SetPackageBank(nullptr);
    DuplicateAreaManager::Destroy();
    DisplayStack::Destroy();
    TimingStrategyManager::Destroy();
    StringServer::Destroy();
    MaterialManager::Destroy();
}

Package* Engine::LoadPackageSimple(const FileKey* fileKey, Int32* result)
{
    return LoadPackage(fileKey, fileKey, result);
}

Package* Engine::LoadPackage(const FileKey* owner, const FileKey* fileName, Int32* result)
{
    Package* package = nullptr;
    BinaryLoadVisitor* loader = nullptr;
    try {
        return LoadIntoBank(owner, fileName, result, &package, &loader);
    } catch (const std::bad_alloc&) {
        // Whatever the load had made goes: the package with what it holds
        // (out of the bank and the string server if it had got there), its
        // copies, and the loader's hold on the pools.
        KELST_ASSERT_AS(kEngineSource, false, "out of memory");
        if (package) {
            for (UInt32 i = m_packageBank.size(); i > 0; --i)
                if (m_packageBank[i - 1] == package)
                    m_packageBank.erase(i - 1);
            if (package->GetStringTable() && StringServer::Exists())
                StringServer::Get()->RemoveTable(package->GetStringTable());
            // Running out in the relink leaves other packages' links solved
            // into it.
            Refuse(m_packageBank, package);
        }
        if (loader)
            loader->Abandon();
        delete loader;
        SetResult(result, PACKAGE_NO_LOADER);
        return nullptr;
    }
}

Package* Engine::LoadIntoBank(const FileKey* owner, const FileKey* fileName, Int32* result, Package** made,
                              BinaryLoadVisitor** madeLoader)
{
    Factory* factory = Factory::GetSingleton();
    Package*& package = *made;
    package = factory ? factory->CreatePackage() : nullptr;
    if (!package)
        return nullptr;
    const Int32 kind = fileName ? fileName->GetKind() : 0;
    if (fileName)
        package->SetFileName(fileName->GetName().c_str());
    if (kind == FILE_KIND_PACKAGE) {
        KELST_ASSERT(kEngineSource, false);
        SetResult(result, PACKAGE_UNSUPPORTED_KIND);
        Refuse(m_packageBank, std::exchange(package, nullptr));
        return nullptr;
    }

    BinaryLoadVisitor*& loader = *madeLoader;
    loader = factory->CreateVisitor(package, owner, &m_packageBank);
    if (!loader) {
        Refuse(m_packageBank, std::exchange(package, nullptr));
        SetResult(result, PACKAGE_NO_LOADER);
        return nullptr;
    }
    const Int32 code = loader->Load(fileName);
    SetResult(result, code);
    if (code != PACKAGE_LOADED) {
        Refuse(m_packageBank, std::exchange(package, nullptr));
        delete std::exchange(loader, nullptr);
        return nullptr;
    }

    package->Accept(*loader);
    loader->Close();
    if (loader->IsLoadFailed()) {
        // What the reader built of a damaged body is not a package.
        SetResult(result, loader->IsOutOfMemory() ? PACKAGE_NO_LOADER : PACKAGE_DAMAGED);
        delete std::exchange(loader, nullptr);
        Refuse(m_packageBank, std::exchange(package, nullptr));
        return nullptr;
    }
    KELST_ASSERT(kEngineSource, loader->GetUnresolvedLinksCount() == 0);
    KELST_ASSERT(kEngineSource, loader->GetInvalidLinksCount() == 0);
    delete std::exchange(loader, nullptr);

    if (!m_packageBank.push_back(package)) {
        KELST_ASSERT_AS(kEngineSource, false, "out of memory");
        SetResult(result, PACKAGE_NO_LOADER);
        Refuse(m_packageBank, std::exchange(package, nullptr));
        return nullptr;
    }
    Relink(m_packageBank, package);
    if (DisplayStack::Exists())
        DisplayStack::Get()->SetDisplaySize(UInt16(package->GetDisplayWidth()), UInt16(package->GetDisplayHeight()));
    if (package->GetStringTable() && StringServer::Exists())
        StringServer::Get()->AddTable(package->GetStringTable());
    return package;
}

Package* Engine::LoadPackageByName(const FileKey* owner, const char* packageName, Int32* result)
{
    const std::unique_ptr<FileKey> packageFileName(
        FileFactory::Exists() ? FileFactory::Get()->CreateFileKey(FILE_KIND_PACKAGE) : nullptr);
    KELST_ASSERT(kEngineSource, packageFileName != 0);
    if (!packageFileName)
        return nullptr;
    try {
        packageFileName->SetFromRoot(owner, packageName);
    } catch (const std::bad_alloc&) {
        KELST_ASSERT_AS(kEngineSource, false, "out of memory");
        SetResult(result, PACKAGE_NO_LOADER);
        return nullptr;
    }
    return LoadPackage(owner, packageFileName.get(), result);
}

void Engine::UnloadPackage(Package*& package)
{
    KELST_ASSERT(kEngineSource, package);
    if (!package)
        return;
    if (package->GetStringTable() && StringServer::Exists())
        StringServer::Get()->RemoveTable(package->GetStringTable());
    for (UInt32 i = m_packageBank.size(); i > 0; --i)
        if (m_packageBank[i - 1] == package)
            m_packageBank.erase(i - 1);
    // The packages that stay keep no pointer into this one: the game may
    // unload in any order, and a link left behind would be drawn from freed
    // memory. The links are detached with their names, so loading the file
    // again gives them back.
    char name[96];
    const FileKey* file = package->GetFileName();
    std::snprintf(name, sizeof name, "%s", file ? file->GetName().c_str() : "");
    const Int32 cut = Depart(m_packageBank, package);
    package = nullptr;
    if (cut > 0) {
        char text[160];
        std::snprintf(text, sizeof text, "unload of \"%s\": %d links of other packages left unresolved", name, cut);
        KELST_ASSERT_AS(kEngineSource, false, text);
    }
}

Int32 Engine::RelinkTo(Package* loaded)
{
    KELST_ASSERT(kEngineSource, loaded);
    if (!loaded)
        return 0;
    return Relink(m_packageBank, loaded);
}

void Engine::SetReserved(UInt32) {}

Int32 Engine::GetReserved() const
{
    return 0;
}

}  // namespace kelst
