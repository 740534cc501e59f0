#include "BackgroundWork.h"

#include <QEventLoop>
#include <QMetaObject>

#include <mutex>
#include <utility>

namespace corv {

struct BackgroundWork::Shared {
    std::mutex mutex;
    bool ended = false;
    std::exception_ptr failure;
    // The loop to wake when the work ends. Set and cleared by the waiting
    // thread under the mutex, so the loop is alive whenever the work's thread
    // posts to it.
    QEventLoop* wake = nullptr;
};

BackgroundWork::BackgroundWork(Work work)
    : shared_(std::make_shared<Shared>()), cancellation_(std::make_shared<Cancellation>()) {
    thread_ = std::thread([shared = shared_, cancellation = std::shared_ptr<const Cancellation>(cancellation_),
                           work = std::move(work)] {
        std::exception_ptr failure;
        try {
            work(cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->failure = std::move(failure);
        if (shared->wake != nullptr) QMetaObject::invokeMethod(shared->wake, &QEventLoop::quit, Qt::QueuedConnection);
    });
}

BackgroundWork::~BackgroundWork() {
    cancellation_->Cancel();  // a no-op for work that has ended
    thread_.join();
}

bool BackgroundWork::Wait() {
    QEventLoop loop;
    bool running = false;
    {
        const std::lock_guard lock(shared_->mutex);
        running = !shared_->ended && !cancelled_;
        if (running) shared_->wake = &loop;
    }
    if (running) {
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
        const std::lock_guard lock(shared_->mutex);
        shared_->wake = nullptr;
    }
    if (cancelled_) return false;
    std::exception_ptr failure;
    {
        const std::lock_guard lock(shared_->mutex);
        failure = shared_->failure;
    }
    if (failure) std::rethrow_exception(failure);
    return true;
}

void BackgroundWork::Cancel() {
    cancelled_ = true;
    cancellation_->Cancel();
    if (waiting_ != nullptr) waiting_->quit();
}

bool BackgroundWork::Ended() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->ended;
}

}  // namespace corv
