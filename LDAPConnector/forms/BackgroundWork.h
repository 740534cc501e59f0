#pragma once
// One piece of work on a thread of its own, waited for by the window's thread
// in a local event loop: the window keeps painting and answering input while
// the work runs, and the handler that started it still reads top to bottom.
//
//   BackgroundWork work([inputs, result](const Cancellation& cancellation) { ... });
//   if (!work.Wait()) return;   // Cancel() was called meanwhile (e.g. by a button)
//   ... use the result ...      // a failure of the work is raised by Wait
//
// The work must own what it uses (capture by value or shared_ptr): after a
// cancellation the waiting handler returns at once while the work may still
// be finishing on its thread. It must touch no widget. The object, which must
// be destroyed on the thread that created it, waits for the thread to end
// when it goes.

#include "directory/Cancellation.h"

#include <exception>
#include <functional>
#include <memory>
#include <thread>

class QEventLoop;

namespace corv {

class BackgroundWork {
public:
    using Work = std::function<void(const std::shared_ptr<const Cancellation>&)>;

    // Starts `work` on a new thread.
    explicit BackgroundWork(Work work);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs a local event loop until the work has ended (true; a failure it
    // raised is raised here) or Cancel() was called (false).
    bool Wait();
    // Asks the work to stop (through its Cancellation) and ends Wait with
    // false. From the thread that waits, e.g. a button's handler.
    void Cancel();
    // The work's thread has ended.
    bool Ended() const;

private:
    struct Shared;  // between the two threads, under its mutex

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Cancellation> cancellation_;
    QEventLoop* waiting_ = nullptr;  // the loop that Wait runs, while it runs
    bool cancelled_ = false;
    std::thread thread_;
};

}  // namespace corv
