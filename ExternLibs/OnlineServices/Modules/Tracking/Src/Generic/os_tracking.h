#pragma once
// The online client's telemetry: tracking tags posted through an encrypted
// session. Made once the core has started.
//
// Not built yet: no tracking system is made.
namespace Os::Tracking {

class Tag {
public:
    // Creates the tracking singleton; false when none was made.
    static bool create();
};

}  // namespace Os::Tracking
