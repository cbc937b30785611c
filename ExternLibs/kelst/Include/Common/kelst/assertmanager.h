#pragma once
// The library's assertion sink. An assertion never stops execution: the code
// after a failed one goes on, so every caller decides what is safe next.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

namespace kelst {

class AssertManager {
public:
    virtual ~AssertManager();
    // The failed expression as written, the source file's short name and the
    // line. The result is not used by the library.
    virtual Int32 Assert(const char* expression, const char* file, Int32 line);
};

// The current sink; at start a silent default.
AssertManager* GetAssertManager();
// Installs a sink (null restores the silent default). The caller keeps it
// alive while installed.
void SetAssertManager(AssertManager* manager);

}  // namespace kelst

// Reports `expr` as written when it is false; never stops.
#define KELST_ASSERT(file, expr) \
    ((expr) ? (void)0 : (void)::kelst::GetAssertManager()->Assert(#expr, file, __LINE__))

// The same with the reported text given, for a check whose source form
// names something the caller holds under another name.
#define KELST_ASSERT_AS(file, expr, text) \
    ((expr) ? (void)0 : (void)::kelst::GetAssertManager()->Assert(text, file, __LINE__))
