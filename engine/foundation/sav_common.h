#pragma once
// What the save modules share: their status codes. Their little-endian fields
// go through trov/core/trov_bytes.h.
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_types.h"
#include "trov/filesystem/trov_host_file.h"

#include <cstring>

// Status codes of the PC storage device, the save slot service and the
// save-data container.
enum SAV_e_Status : s32 {
    SAV_C_lDone = 1,
    SAV_C_lNoService = 5,     // no save service, maximum size, record or device
    SAV_C_lBusy = 6,          // a request is posted, running or not yet delivered
    SAV_C_lBadArgument = 7,   // bad slot, index or argument
    SAV_C_lNoMemory = 8,
    SAV_C_lTooLarge = 9,
    SAV_C_lEndOfStream = 10,  // a value stream has nothing more to read
    SAV_C_lDamaged = 14,      // damaged save blob or time stamp
    SAV_C_lInfoFull = 15,     // the save-info record has no free entry
    SAV_C_lNoDevice = 18,
    SAV_C_lNotWritten = 19,   // saved-game file not written (or no room could be measured)
    SAV_C_lNotRead = 20,      // saved-game file not read or failed its checks
    SAV_C_lNotDeleted = 21,
    SAV_C_lRegistry = 25,     // registry failure, or no save-info record for that slot
    SAV_C_lBadBlob = 26,      // damaged registry blob
    SAV_C_lNoResult = 33,     // no result yet
};

// One piece of data among several written one after the other.
using SAV_st_Piece = Trov::HostFilePiece;

// Length of a UTF-16 text without its terminator (0 for null).
inline u32 SAV_fn_ulWideLength(const char16_t* pwsz)
{
    u32 ul = 0;
    if (pwsz)
        while (pwsz[ul])
            ++ul;
    return ul;
}
