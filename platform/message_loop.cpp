/*
 * Keeps one process-wide queue of messages that runs on a bound GUI thread, plus small per-worker
 * queues. Window messages carry the window pointer and its serial, while Synchronize requests
 * carry a closure with a null window. Any thread queues through Enqueue, which signals the
 * condition variable and calls the wake hook. The GUI thread drains the queue through
 * ProcessMessages, WaitAndProcess or ProcessUntil, each built on RunOne, which drops messages for
 * windows that are gone. A MessageWindow registers itself on construction, and on destruction it
 * joins its timer threads, unregisters and purges its queued messages. ThreadMessageQueue lets
 * Wait take quietly posted messages only once Wake or Post releases them.
 */
#include "platform/message_loop.h"
#include "platform/thread_priority.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace tunefold::platform {

// The window holds this state in timers_, and its timer thread reaches it through a raw pointer.
// KillTimer and the destructor join the thread before their last shared_ptr goes, so the thread
// never outlives it.
struct MessageWindow::TimerState {
    UINT id = 0;
    UINT periodMs = 0;
    // The timer thread sets this when it posts WM_TIMER, and RunOne clears it before the handler
    // runs. While its previous WM_TIMER is unhandled, a thread posts no new one.
    std::atomic<bool> pending{false};
    std::mutex mutex;
    std::condition_variable cond;
    bool stop = false;
    std::thread thread;
};

MessageLoop& MessageLoop::Gui() {
    // This is constructed on the first call, so the constructor binds whichever thread calls first
    // as the GUI thread.
    static MessageLoop loop;
    return loop;
}

MessageLoop::MessageLoop() : guiThread_(std::this_thread::get_id()) {}

void MessageLoop::BindToCurrentThread() {
    std::lock_guard lock(mutex_);
    guiThread_ = std::this_thread::get_id();
}

bool MessageLoop::IsGUIThread() const {
    std::lock_guard lock(mutex_);
    return guiThread_ == std::this_thread::get_id();
}

std::thread::id MessageLoop::GUIThreadId() const {
    std::lock_guard lock(mutex_);
    return guiThread_;
}

void MessageLoop::SetWakeHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    wakeHook_ = std::move(hook);
}

std::size_t MessageLoop::PendingCount() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void MessageLoop::Enqueue(Message m) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(m));
        hook = wakeHook_;
    }
    cond_.notify_all();
    if (hook) {
        hook();
    }
}

// Matching the current serial leaves alone messages tagged with an older window at the same
// address; RunOne drops those anyway.
void MessageLoop::RemoveFor(const MessageWindow* window, UINT first, UINT last, bool all) {
    std::lock_guard lock(mutex_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const Message& m) {
                                    return m.window == window && m.windowSerial == window->serial_ &&
                                           (all || (m.msg >= first && m.msg <= last));
                                }),
                 queue_.end());
}

namespace {
struct SyncState {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    std::exception_ptr error;
};
} // namespace

void MessageLoop::Synchronize(const std::function<void()>& fn) {
    // On the GUI thread, queuing and then waiting would block forever, because that same thread is
    // the one that must run the request.
    if (IsGUIThread()) {
        fn();
        return;
    }
    // The shared state is owned by both the closure and the waiter, so it lives until both are
    // done. Capturing fn by reference holds because the caller blocks until the closure has run.
    auto state = std::make_shared<SyncState>();
    Message m{nullptr, 0, WM_NULL, 0, 0, [state, &fn] {
                  try {
                      fn();
                  } catch (...) {
                      // The exception is captured here and rethrown on the calling thread below,
                      // so it never unwinds through the GUI loop.
                      state->error = std::current_exception();
                  }
                  std::lock_guard lock(state->mutex);
                  state->done = true;
                  state->cond.notify_all();
              }};
    Enqueue(std::move(m));
    std::unique_lock lock(state->mutex);
    state->cond.wait(lock, [&] { return state->done; });
    if (state->error) {
        std::rethrow_exception(state->error);
    }
}

// Takes the front message and runs it with the lock released. Returns false when the queue is empty.
bool MessageLoop::RunOne(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) {
        return false;
    }
    // The message is moved out before unlocking, so other threads can enqueue while it runs.
    Message m = std::move(queue_.front());
    queue_.pop_front();
    if (m.window == nullptr) {
        lock.unlock();
        m.call();
        lock.lock();
        return true;
    }
    auto it = std::find(windows_.begin(), windows_.end(), m.window);
    // A pointer alone cannot tell a new window at a recycled address from a dead one. For example,
    // window A with serial 3 is destroyed and window B reuses its address with serial 4; a queued
    // message tagged 3 is then dropped here.
    if (it == windows_.end() || (*it)->serial_ != m.windowSerial) {
        return true; // the window went away; its message is dropped
    }
    MessageWindow* window = m.window;
    lock.unlock();
    // pending is cleared before the handler runs, so a tick that falls during a slow handler can
    // already queue the next WM_TIMER.
    if (m.msg == WM_TIMER) {
        std::lock_guard timers(window->timersMutex_);
        for (auto& t : window->timers_) {
            if (t->id == m.wParam) {
                t->pending = false;
            }
        }
    }
    MessageWindow::Handler handler = window->handler_; // a handler may destroy its own window
    handler(m.msg, m.wParam, m.lParam);
    lock.lock();
    return true;
}

int MessageLoop::ProcessMessages() {
    std::unique_lock lock(mutex_);
    // Only what was queued before the call runs, so a handler that posts again cannot spin us forever.
    std::size_t budget = queue_.size();
    int ran = 0;
    // The budget is checked first, so an empty queue never reaches RunOne. With 3 queued messages
    // and a handler that posts one more, 3 run and the new one waits for the next call.
    while (budget-- > 0 && RunOne(lock)) {
        ++ran;
    }
    return ran;
}

bool MessageLoop::WaitAndProcess(long timeoutMs) {
    {
        std::unique_lock lock(mutex_);
        if (queue_.empty()) {
            // A negative timeout becomes 0, so the wait returns at once. If messages are already
            // queued, the wait is skipped entirely.
            cond_.wait_for(lock, std::chrono::milliseconds(std::max(0L, timeoutMs)),
                           [this] { return !queue_.empty(); });
        }
    }
    // Messages run even after a timeout. The result is false only when nothing ran.
    return ProcessMessages() > 0;
}

bool MessageLoop::ProcessUntil(const std::function<bool()>& done, long timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // done() is checked one last time, so a condition met during the final slice still
            // counts.
            return done();
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Each wait lasts at most 5 ms, so done() is rechecked even when no message arrives. With
        // 12 ms left, it waits 5.
        WaitAndProcess(std::min<long>(static_cast<long>(left), 5));
    }
    return true;
}

// ---- MessageWindow ----

namespace {
// Each window takes a distinct handle by advancing this counter atomically by 4.
std::atomic<std::uintptr_t> nextHandle{0x1000};
}

MessageWindow::MessageWindow(Handler handler)
    : handler_(std::move(handler)), handle_(nextHandle.fetch_add(4)) {
    MessageLoop& loop = MessageLoop::Gui();
    std::lock_guard lock(loop.mutex_);
    // Serials are assigned under the loop mutex starting from 1, so no two windows share one.
    serial_ = loop.nextSerial_++;
    loop.windows_.push_back(this);
}

MessageWindow::~MessageWindow() {
    // The timers are swapped out, so their threads are stopped and joined after timersMutex_ is
    // released. After the joins, no timer thread can post for this window.
    std::vector<std::shared_ptr<TimerState>> timers;
    {
        std::lock_guard lock(timersMutex_);
        timers.swap(timers_);
    }
    for (auto& t : timers) {
        {
            std::lock_guard lock(t->mutex);
            t->stop = true;
        }
        t->cond.notify_all();
        t->thread.join();
    }
    MessageLoop& loop = MessageLoop::Gui();
    // Unregistering and purging happen under one lock, so RunOne cannot find this window again
    // afterwards.
    std::lock_guard lock(loop.mutex_);
    loop.windows_.erase(std::remove(loop.windows_.begin(), loop.windows_.end(), this), loop.windows_.end());
    loop.queue_.erase(std::remove_if(loop.queue_.begin(), loop.queue_.end(),
                                     [this](const MessageLoop::Message& m) { return m.window == this; }),
                      loop.queue_.end());
}

bool MessageWindow::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The serial is stamped on the message so it is dropped if this window dies and its address is
    // reused.
    MessageLoop::Gui().Enqueue({this, serial_, msg, wParam, lParam, {}});
    return true;
}

void MessageWindow::RemovePending(UINT first, UINT last) {
    MessageLoop::Gui().RemoveFor(this, first, last, false);
}

LRESULT MessageWindow::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    // This runs synchronously on the calling thread, bypassing the queue, the serial check and the
    // timer pending flag.
    return handler_(msg, wParam, lParam);
}

void MessageWindow::SetTimer(UINT id, UINT periodMs) {
    // Killing any existing timer first means setting an existing id restarts that timer rather
    // than adding a second thread for it.
    KillTimer(id);
    auto t = std::make_shared<TimerState>();
    t->id = id;
    // The period is clamped to at least 1 ms, so a period of 0 cannot spin the thread.
    t->periodMs = std::max<UINT>(periodMs, 1);
    TimerState* raw = t.get();
    t->thread = std::thread([this, raw] {
        NameCurrentThread("tf-timer");
        // Deadlines advance from the start time by the fixed period (at 10 ms: 10, 20, 30 ms), so
        // ticks do not drift. A deadline that has already passed returns at once.
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(raw->mutex);
        for (;;) {
            next += std::chrono::milliseconds(raw->periodMs);
            // wait_until returns the value of stop, so true means KillTimer or the destructor
            // asked the thread to end.
            if (raw->cond.wait_until(lock, next, [raw] { return raw->stop; })) {
                return;
            }
            // exchange returns the old flag, so a tick is skipped while an earlier WM_TIMER is
            // still unhandled.
            if (!raw->pending.exchange(true)) {
                Post(WM_TIMER, raw->id, 0);
            }
        }
    });
    std::lock_guard lock(timersMutex_);
    timers_.push_back(std::move(t));
}

void MessageWindow::KillTimer(UINT id) {
    std::shared_ptr<TimerState> victim;
    {
        std::lock_guard lock(timersMutex_);
        auto it = std::find_if(timers_.begin(), timers_.end(), [id](auto& t) { return t->id == id; });
        if (it == timers_.end()) {
            return;
        }
        victim = *it;
        timers_.erase(it);
    }
    {
        std::lock_guard lock(victim->mutex);
        victim->stop = true;
    }
    victim->cond.notify_all();
    victim->thread.join();
}

// ---- ThreadMessageQueue ----

void ThreadMessageQueue::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({msg, wParam, lParam});
        // Releasing the whole queue makes this message takeable, along with any that were queued
        // quietly before it.
        released_ = queue_.size();
        // waiters_ is read under the same mutex that Wait changes it under, so skipping the notify
        // loses no wakeup.
        wake = waiters_ > 0;
    }
    if (wake) {
        cond_.notify_all();
    }
}

void ThreadMessageQueue::PostQuiet(UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(mutex_);
    // released_ stays unchanged here, so Wait cannot take this message until Wake or Post runs,
    // although Peek can.
    queue_.push_back({msg, wParam, lParam});
}

void ThreadMessageQueue::Wake() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // The owner is woken only when this call actually released new messages and someone is
        // waiting.
        wake = released_ < queue_.size() && waiters_ > 0;
        released_ = queue_.size();
    }
    if (wake) {
        cond_.notify_all();
    }
}

int ThreadMessageQueue::Waiters() {
    std::lock_guard lock(mutex_);
    return waiters_;
}

bool ThreadMessageQueue::Peek(Message& out) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        return false;
    }
    TakeFrontLocked(out);
    return true;
}

bool ThreadMessageQueue::Wait(Message& out, long timeoutMs) {
    std::unique_lock lock(mutex_);
    // Released messages always form the oldest part of the queue, so the front is a released one
    // whenever released_ > 0.
    auto ready = [this] { return released_ > 0; };
    if (!ready()) {
        ++waiters_;
        bool got = true;
        if (timeoutMs < 0) {
            cond_.wait(lock, ready);
        } else {
            got = cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        --waiters_;
        if (!got) {
            return false;
        }
    }
    TakeFrontLocked(out);
    return true;
}

void ThreadMessageQueue::Clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // released_ is reset along with the queue, so Wait does not take a message that no longer
    // exists.
    released_ = 0;
}

void ThreadMessageQueue::TakeFrontLocked(Message& out) {
    out = queue_.front();
    queue_.pop_front();
    // Peek can take an unreleased message while released_ is 0. For example, with released_ 2 and
    // 3 queued, a take leaves 1; with released_ 0 it stays 0.
    if (released_ > 0) {
        --released_;
    }
}

} // namespace tunefold::platform
