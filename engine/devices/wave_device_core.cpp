#include "engine/devices/wave_device_core.h"

namespace tunefold {

TMMWaveDeviceThread::TMMWaveDeviceThread(TMMDSPComponent* owner, TMMWaveDeviceWorkerClient* client,
                                         UINT doneMsg, std::shared_ptr<Link> link)
    : TMMDSPThread(owner), client_(client), doneMsg_(doneMsg), link_(std::move(link)) {}

void TMMWaveDeviceThread::Execute() {
    // The link outlives the component if need be: the last thing this thread touches is its ready
    // event, which the component may be waiting on while it is being destroyed.
    std::shared_ptr<Link> link = link_;
    link->id.store(std::this_thread::get_id());
    ApplyPriority();
    link->ready.Set();
    while (!Terminated()) {
        if (link->stop.Wait(0)) {
            break;
        }
        if (link->flush.IsSet()) {
            // The component drops what waits here: the buffers belong to a ring being rebuilt.
            platform::ThreadMessageQueue::Message m{};
            while (link->queue.Peek(m)) {
                if (m.msg == doneMsg_) {
                    link->pending.fetch_sub(1);
                }
            }
            link->flush.ResetEvent();
            link->flushed.Set();
            continue;
        }
        platform::ThreadMessageQueue::Message m{};
        if (!link->queue.Wait(m, -1)) {
            continue;
        }
        if (m.msg != doneMsg_) {
            continue; // a wake-up for the events
        }
        // Taken off the count first: the completion decides whether the stream has ended. Until it
        // has been handled it still counts as under way (see CompletionsIdle).
        link->taking.fetch_add(1);
        link->pending.fetch_sub(1);
        try {
            client_->WorkerDone(m.wParam, m.lParam);
        } catch (const std::exception& error) {
            link->taking.fetch_sub(1);
            link->dead.store(true);
            client_->ThreadFailed(error);
            return;
        }
        // The component may be gone from here on (stopped from inside the handler, then freed):
        // only the link is touched.
        link->taking.fetch_sub(1);
    }
    link->ready.Set();
}

} // namespace tunefold
