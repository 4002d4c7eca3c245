/*
 * Holds the state of jobs and their threads. JobRunner::start creates a JobCore shared by the
 * returned Job handle and a worker thread that runs the body. The body reports through progress,
 * succeed, fail or cancelled, and the Job getters read the same fields under the core's mutex. The
 * first call that ends a job wins, because every setter ignores a core whose done is no longer
 * kRunning. Cancelling only sets a flag and notifies; the body notices it through cancelling or
 * sleepFor. The runner keeps each core with its thread until it is finished, reaps finished ones
 * on every start and joins the rest when it is destroyed.
 */
#include "internal.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>

namespace firmware {

// ------------------------------------------------------------------ JobCore

void JobCore::progress(double pct, std::string text)
{
    std::lock_guard<std::mutex> l(m);
    // A progress report that arrives after the job has ended is dropped, so the final status stays
    // as it was.
    if (done != kRunning)
        return;
    percent = pct;
    status = std::move(text);
}

void JobCore::setPercent(double pct)
{
    std::lock_guard<std::mutex> l(m);
    if (done == kRunning)
        percent = pct;
}

void JobCore::succeed(std::string text)
{
    std::lock_guard<std::mutex> l(m);
    if (done != kRunning)
        return;
    // Success shows 100 even when the last progress report was lower.
    percent = 100;
    status = std::move(text);
    done = kSucceeded;
    cv.notify_all();
}

void JobCore::fail(std::string why)
{
    std::lock_guard<std::mutex> l(m);
    if (done != kRunning)
        return;
    // The reason goes to status, which is seen while polling, and to error, which Job::error
    // returns.
    status = why;
    error = std::move(why);
    done = kFailed;
    cv.notify_all();
}

void JobCore::cancelled()
{
    std::lock_guard<std::mutex> l(m);
    if (done != kRunning)
        return;
    status = "Cancelled";
    done = kCancelled;
    cv.notify_all();
}

bool JobCore::cancelling() const
{
    std::lock_guard<std::mutex> l(m);
    return cancelRequested;
}

bool JobCore::sleepFor(std::chrono::milliseconds d)
{
    std::unique_lock<std::mutex> l(m);
    // wait_for returns the predicate's value, so the negation gives false as soon as a cancel is
    // asked for, or at once if one was asked for already, and true after a full sleep.
    return !cv.wait_for(l, d, [this] { return cancelRequested; });
}

// ------------------------------------------------------------------ JobRunner

JobRunner::~JobRunner()
{
    std::vector<std::pair<std::shared_ptr<JobCore>, std::thread>> jobs;
    {
        std::lock_guard<std::mutex> l(m_);
        // The list is taken out under m_ so that the joins below run without holding the runner's
        // lock.
        jobs.swap(jobs_);
    }
    // Every job is cancelled before any is joined, so the bodies wind down in parallel and not one
    // after another.
    for (auto& [core, t] : jobs) {
        {
            std::lock_guard<std::mutex> l(core->m);
            core->cancelRequested = true;
            core->cv.notify_all();
        }
    }
    for (auto& [core, t] : jobs)
        if (t.joinable())
            t.join();
}

void JobRunner::reapFinished()
{
    // Called with m_ held. A finished worker has nothing left to do, so the
    // join returns at once.
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        bool finished;
        {
            std::lock_guard<std::mutex> l(it->first->m);
            finished = it->first->finished;
        }
        if (finished) {
            if (it->second.joinable())
                it->second.join();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

Job JobRunner::start(const std::string& threadName, std::string firstStatus, std::function<void(JobCore&)> body)
{
    auto core = std::make_shared<JobCore>();
    core->status = std::move(firstStatus);
    Job job;
    job.d_ = core;
    std::thread t;
    try {
        // The thread holds its own shared_ptr to the core, so the job's state outlives the runner
        // and every handle.
        t = std::thread([core, body = std::move(body), threadName] {
        // Linux limits thread names to 15 characters, hence the cut.
        pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
        try {
            body(*core);
        } catch (const std::exception& e) {
            core->fail(e.what());
        } catch (...) {
            core->fail("unexpected failure");
        }
        // Because fail ignores a job that has already ended, this reports only a body that
        // returned without ending its job.
        core->fail("the job ended without a result");   // no-op when it has one
        std::lock_guard<std::mutex> l(core->m);
        // This is set after the last state change, so reapFinished only joins a thread that is
        // about to exit.
        core->finished = true;
        core->cv.notify_all();
        });
    } catch (const std::system_error& e) {
        // The system refused a thread: a job that failed at once, nothing sent.
        core->fail(std::string("no thread for the job: ") + e.what());
        // Marked finished although no thread exists; the job is never added to jobs_.
        std::lock_guard<std::mutex> l(core->m);
        core->finished = true;
        core->cv.notify_all();
        return job;
    }
    std::lock_guard<std::mutex> l(m_);
    // Reaping on every start keeps jobs_ from growing with threads that have already ended.
    reapFinished();
    jobs_.emplace_back(core, std::move(t));
    return job;
}

// ------------------------------------------------------------------ Job

namespace {
// One field of a job's state, read under its lock.
template <typename T>
HRESULT readJobField(const std::shared_ptr<JobCore>& d, T* out, T JobCore::*field)
{
    // The output pointer is checked first, so a null OUT on an empty handle gives E_POINTER, not
    // E_FAIL.
    if (!out)
        return E_POINTER;
    if (!d)
        return E_FAIL;
    std::lock_guard<std::mutex> l(d->m);
    *out = (*d).*field;
    return S_OK;
}
}  // namespace

HRESULT Job::get_done(long* out) const { return readJobField(d_, out, &JobCore::done); }
HRESULT Job::get_percent(double* out) const { return readJobField(d_, out, &JobCore::percent); }
HRESULT Job::get_status(std::string* out) const { return readJobField(d_, out, &JobCore::status); }

HRESULT Job::cancel()
{
    if (!d_)
        return E_FAIL;
    std::lock_guard<std::mutex> l(d_->m);
    // On a job that has already ended this only sets the flag; done keeps its value.
    d_->cancelRequested = true;
    d_->cv.notify_all();
    return S_OK;
}

HRESULT Job::result(Unit* out) const
{
    if (!out)
        return E_POINTER;
    if (!d_)
        return E_FAIL;
    std::lock_guard<std::mutex> l(d_->m);
    // A succeeded job whose body never set a unit also gives E_FAIL.
    if (d_->done != kSucceeded || !d_->unit.valid())
        return E_FAIL;
    *out = d_->unit;
    return S_OK;
}

std::string Job::error() const
{
    if (!d_)
        return {};
    std::lock_guard<std::mutex> l(d_->m);
    return d_->error;
}

bool Job::wait(std::chrono::milliseconds timeout) const
{
    // An empty handle counts as ended.
    if (!d_)
        return true;
    std::unique_lock<std::mutex> l(d_->m);
    // Returns true at once for a job that has already ended; the predicate also guards against
    // spurious wake-ups.
    return d_->cv.wait_for(l, timeout, [this] { return d_->done != kRunning; });
}

}  // namespace firmware
