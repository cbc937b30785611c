#pragma once
// The library engine: the host's menu object derives from it and installs
// itself as the singleton. It loads and unloads packages into its bank, owns
// the main page stack and makes the library singletons the documents use.
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"

namespace kelst {

class BinaryLoadVisitor;
class FileKey;

class Engine : public Singleton<Engine> {
public:
    static constexpr UInt32 DEFAULT_DISPLAY_WIDTH = 640;
    static constexpr UInt32 DEFAULT_DISPLAY_HEIGHT = 480;

    // The main page stack restarts and notifies its pages. Makes the
    // DisplayStack, the default timing object, the StringServer, the
    // DuplicateAreaManager and the MaterialManager, in this order.
    Engine();
    // Removes the copies of every package still loaded and deletes it, then
    // destroys the singletons it made.
    virtual ~Engine();

    // Slot 1: the file key is the owner and the file.
    virtual Package* LoadPackageSimple(const FileKey* fileKey, Int32* result);
    // Slot 2: the package read from the file, linked against the bank and
    // with its duplicated areas, or null with the code in `result`
    // (PackageLoadResult); a damaged body is PACKAGE_DAMAGED and nothing
    // enters the bank. A file key that reports the package kind is refused.
    // Memory running out in the load (a string or list that cannot grow, an
    // object that cannot be held) is PACKAGE_NO_LOADER, reported as "out of
    // memory", with nothing of the package left.
    virtual Package* LoadPackage(const FileKey* owner, const FileKey* fileName, Int32* result);
    // Slot 3: the name relative to the owner, through a package file key.
    virtual Package* LoadPackageByName(const FileKey* owner, const char* packageName, Int32* result);
    // Slot 4: out of the bank and the StringServer, its copies removed,
    // deleted; the pointer becomes null. A null package is reported only.
    virtual void UnloadPackage(Package*& package);
    virtual void SetReserved(UInt32 value);  // slot 5, does nothing
    virtual Int32 GetReserved() const;       // slot 6, answers 0

    // A load solves again the links an unload detached that name the new
    // package's file. A host that names the package after the load returns
    // (the game names it by its package name, not by the key it read) asks
    // here under the final name; answers how many links found their area
    // and how many materials and fonts were found again.
    Int32 RelinkTo(Package* loaded);

    PageStack* GetPageStack() { return &m_pageStack; }
    const PackageBank& GetPackageBank() const { return m_packageBank; }
    // The host's; the library never reads them.
    UInt32 GetDisplayWidth() const { return m_displayWidth; }
    UInt32 GetDisplayHeight() const { return m_displayHeight; }
    void SetDisplaySize(UInt32 width, UInt32 height)
    {
        m_displayWidth = width;
        m_displayHeight = height;
    }

private:
    // The load itself; what it has made so far stays in `made` and
    // `madeLoader` (null once given back) for LoadPackage to release when
    // memory runs out.
    Package* LoadIntoBank(const FileKey* owner, const FileKey* fileName, Int32* result, Package** made,
                          BinaryLoadVisitor** madeLoader);

    PackageBank m_packageBank;
    PageStack m_pageStack;
    UInt32 m_displayWidth = DEFAULT_DISPLAY_WIDTH;
    UInt32 m_displayHeight = DEFAULT_DISPLAY_HEIGHT;
};

}  // namespace kelst
