// The one worker base every thread of the program derives from.
//
// Life of a worker:
//   - constructed without running (suspended);
//   - Resume() starts it, or lifts one Pause();
//   - Pause() is cooperative: it returns once the worker is parked at a
//     CheckPoint() or inside SleepFor(), never in the middle of a request or a
//     hand-over;
//   - Terminate() sets a flag and wakes every sleep and park at once;
//   - WaitFor() waits until Execute() has returned.
//
// Results reach the user-interface thread only through Synchronize(), a queued
// call carrying copies: it never blocks the worker, and a call that arrives
// after a pause or after termination is dropped. SynchronizeAndWait() is for
// the rare hand-over the worker must wait for (a box it waits on); it waits
// only until the call has run, or a pause, termination or WaitFor() makes the
// wait pointless, because a worker blocked there while the user-interface
// thread waits for it would deadlock.
//
// Owners stop a worker before destroying it: Terminate(), WaitFor(), delete.
// A subclass whose Execute() uses its own members must do the same in its own
// destructor, since the base destructor runs after those members are gone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread that never ran, or lifts one pause. A thread that was
    // terminated before it ever ran is not started: it simply counts as ended.
    void Resume();
    // Asks the worker to park between two cycles and returns once it is
    // parked (at once when it is not running). Pauses nest: each needs its
    // own Resume().
    void Pause();
    // The same request without waiting for the worker to park: for a caller
    // that must not wait on a request in progress. Hand-overs are dropped
    // from now on, as after Pause().
    void RequestPause();
    // Requests termination and wakes the worker from any sleep or park.
    void Terminate();
    // Waits until Execute() has returned (at once for a thread that never
    // ran). Not for free-on-terminate threads, which may be gone by then.
    void WaitFor();

    bool Terminated() const;
    bool Started() const;
    bool Finished() const;
    bool Parked() const;   // the worker sits in a pause right now
    // A pause has been asked for and not yet lifted, whether or not the
    // worker has reached it: work whose result would be dropped is skipped.
    bool PauseRequested() const;

    // The object deletes itself on the user-interface thread once Execute()
    // has returned and the termination handler has run.
    void SetFreeOnTerminate(bool on);
    bool FreeOnTerminate() const;

    // Runs on the user-interface thread after Execute() has returned, but
    // only while `receiver` still exists.
    void SetOnTerminate(QObject* receiver, std::function<void()> handler);
    // Receives the first fatal text (see Fatal) on the user-interface thread,
    // only while `receiver` exists and termination was not requested.
    void SetOnFatal(QObject* receiver, std::function<void(const QString&)> handler);

    // A call for the user-interface thread from any thread (a plain
    // std::thread's result): queued like a hand-over, with the ordering its
    // queue gives stated for the thread checker. CALL guards itself against
    // what may be gone by then (a QPointer made on the user-interface thread).
    static void PostToApp(std::function<void()> call);

    // Name shown by debuggers; at most 15 characters are kept. Set it before
    // Resume(); it is applied when the thread starts.
    void SetName(const std::string& name);
    static void SetCurrentThreadName(const std::string& name);

protected:
    virtual void Execute() = 0;

    // Called by the worker between two cycles: parks while paused; false once
    // termination is requested.
    bool CheckPoint();
    // Sleeps up to `period`, parking if a pause comes meanwhile; returns false
    // (at once) when termination is requested.
    bool SleepFor(std::chrono::milliseconds period);
    // Queued hand-over to the user-interface thread. Returns false when it is
    // dropped at once (paused or terminated).
    bool Synchronize(std::function<void()> call);
    // Queued hand-over that the worker waits for; true when the call ran.
    bool SynchronizeAndWait(std::function<void()> call);
    // Delivers `text` to the fatal handler, once per thread whatever is
    // reported later.
    void Fatal(const QString& text);
    bool FatalReported() const;

private:
    struct State;
    void run();
    void startLocked();
    void scheduleSelfDelete();

    std::shared_ptr<State> state_;
    std::unique_ptr<QObject> context_;   // lives on the user-interface thread
    std::thread thread_;
    std::string name_;
};
