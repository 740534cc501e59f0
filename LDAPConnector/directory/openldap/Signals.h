#pragma once
// libldap writes to its socket without MSG_NOSIGNAL, so writing to a server
// that has gone away (the next page's request, the abandon, the unbind) raises
// SIGPIPE, which ends the whole host process by default. The component may
// not change the process's signal handling, so while one of these lives the
// calling thread blocks SIGPIPE, and a SIGPIPE that libldap caused meanwhile
// is taken off again before the thread's mask is restored. libldap still sees
// EPIPE and reports the server as gone.

#include <signal.h>

namespace corv::openldap {

class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t previousMask_;
    bool alreadyPending_ = false;  // a SIGPIPE that was not ours stays pending
};

}  // namespace corv::openldap
