#pragma once

#include "documents/livestate.h"

#include <QtGlobal>

// Tells from the live state, poll by poll, when the controller's archive of tests can
// have changed. The archive only grows when a test ends, so a slow line reads it again
// only on this word. A test is seen to end when its status leaves «Идет тест», when a
// test after charge moves from its charge (at least half a minute of it) to its
// discharge, when the duration of a
// running test goes back (one test ended and the next began between two polls), and
// when the plant shows another finished test than before whose whole run fits into the
// controller time between the two polls (a short test that came and went unseen, or
// one that ended while the link was down).
class TestEndWatch
{
public:
    // Forgets what was seen: the next live state is taken as it is. Polling that starts
    // reads the archive anyway, which covers everything that went before.
    void reset();
    // This PC's own stop was acknowledged, and the archive is read for it: the end the
    // next live state shows is already covered.
    void expectOwnStop();
    // True when the archive can have changed since the live state before this one.
    bool archiveMayHaveChanged(const LiveState &state);

private:
    struct Seen
    {
        quint8 status = 0;
        quint8 mode = 0;
        // -1 where the controller's text did not say.
        int durationSeconds = -1;
        qint64 clockSeconds = -1;
    };

    static Seen seen(const LiveState &state);
    static bool testEnded(const Seen &before, const Seen &now);
    bool testMovedOn(const Seen &before, const Seen &now) const;
    void followCharge(const Seen &now);
    static bool testCameAndWent(const Seen &before, const Seen &now);
    static bool fitsBetween(const Seen &before, const Seen &now);

    Seen last;
    // Controller time at which the running test's charge stage was first seen; -1 when
    // the test is not charging. A test started on a battery still charging shows the
    // charge for a poll or two, which is no stage of the test.
    qint64 chargingSinceSeconds = -1;
    bool known = false;
    bool ownStopPending = false;
};
