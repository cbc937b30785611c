#pragma once
// The online client's telemetry: tags (a name and a value text) queued per
// session id and posted, once the network and the online configuration are
// known, through sessions that open themselves with an encrypted handshake.
// Everything advances inside the core's update.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_listenable.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_result.h"
#include "trov/core/trov_string.h"

namespace Os::Tracking {

// Told when a tag was accepted by the server or dropped.
class TagListener {
public:
    virtual ~TagListener() = default;
    virtual void onTagResult(const Trov::String& oName, const Trov::String& oValue, s32 lSessionId,
                             Result result) = 0;
};

class Tag : public Listenable<TagListener> {
public:
    // Makes the tracking system with the core that exists; SUCCESS, or
    // MODULE_ALREADY_CREATED when one exists. It lives until the core goes.
    static Result create();
    // The tracking system; null while none exists.
    static Tag* getSingleton();

    // Queues the tag for the session (-1: the master session). False when it
    // was refused: a name over 100 or a value over 1000 characters, or a full
    // queue.
    virtual bool send(const Trov::String& oName, const Trov::String& oValue, s32 lSessionId) = 0;

    virtual ~Tag() = default;

protected:
    static Tag* s_pSingleton;
};

}  // namespace Os::Tracking
