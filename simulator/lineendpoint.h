#pragma once

#include <QString>

// The simulator's end of the line to the program, as the serve loop sees it: a
// descriptor to read requests from and write answers to, and what to do when the
// other end goes away.
class LineEndpoint
{
public:
    virtual ~LineEndpoint() = default;

    // Where requests are read and answers written; -1 while there is no peer.
    virtual int fd() const = 0;
    // A descriptor that becomes readable when a peer wants to connect; -1 for none.
    virtual int listenFd() { return -1; }
    // Takes the waiting peer (called when listenFd() is readable).
    virtual void acceptPeer() {}
    // The other end went away; returns how long to leave the line alone, in ms.
    virtual int hangUp() = 0;
    // Cuts the peer off on purpose (the drop fault); a serial line has nothing to cut.
    virtual void dropPeer() {}
    // True when a hang-up ends the conversation for good, so that what was half said is forgotten.
    virtual bool hangUpEndsConversation() const { return false; }
    // The address the program opens: /dev/pts/N, a device path, or tcp://HOST:PORT.
    virtual QString programSidePath() const = 0;
};
