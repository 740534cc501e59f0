/*
 * Implements the SIGPIPE guard. The constructor notes whether SIGPIPE was already pending, then
 * blocks it. The destructor takes back only a SIGPIPE that arose meanwhile, then restores the
 * earlier mask.
 */
#include "directory/openldap/Signals.h"

#include <pthread.h>
#include <time.h>

namespace corv::openldap {
namespace {

sigset_t PipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool SigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeBlock::SigpipeBlock() : alreadyPending_(SigpipePending()) {
    sigset_t pipe = PipeSignal();
    pthread_sigmask(SIG_BLOCK, &pipe, &previousMask_);
}

SigpipeBlock::~SigpipeBlock() {
    if (!alreadyPending_ && SigpipePending()) {
        sigset_t pipe = PipeSignal();
        const timespec noWait{0, 0};
        // With a zero timeout, sigtimedwait consumes the pending signal without waiting, so
        // restoring the mask does not deliver it.
        sigtimedwait(&pipe, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace corv::openldap
