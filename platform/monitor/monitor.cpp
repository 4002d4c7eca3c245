/*
 * Copies live audio from one sound device to another through the ALSA library. start checks the
 * caller's device numbers against a fresh enumeration from the audio layer, opens both devices in
 * one fixed format and hands them to a worker thread running run. That thread reads one period at
 * a time from capture and writes all of it to playback. Both sides share stop_, running_ and
 * frames_ as atomics, and the error text behind errorLock_. The worker must be joined before a new
 * one starts, which start does itself by calling Stop.
 */
#include "monitor.h"

#include "platform/audio/audio.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <vector>

namespace {

// The period the worker waits at most before it looks at the stop flag.
constexpr int kWaitMs = 50;

// Opens non-blocking, so reads and writes return -EAGAIN instead of sleeping and the worker keeps
// checking its stop flag; on failure it returns nullptr with the reason in error.
snd_pcm_t* openPcm(const std::string& name, snd_pcm_stream_t stream, std::string& error) {
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (err < 0) {
        error = "cannot open " + name + ": " + snd_strerror(err);
        return nullptr;
    }
    // Interleaved 16-bit frames at kRate and kChannels, with ALSA allowed to resample (the 1) and
    // a latency of 100000 µs, i.e. 0.1 s; a device that cannot be set up is closed again so it
    // does not stay open.
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, GN_Monitor::kChannels,
                             GN_Monitor::kRate, 1, 100000);
    if (err < 0) {
        error = "cannot set up " + name + ": " + snd_strerror(err);
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

}  // namespace

// Joins the worker, so the thread does not outlive the object whose members it uses.
GN_Monitor::~GN_Monitor() { Stop(); }

std::string GN_Monitor::LastError() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return lastError_;
}

void GN_Monitor::setError(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorLock_);
    lastError_ = text;
}

long GN_Monitor::Start(long waveInDevice, long waveOutDevice) {
    return start(waveInDevice, waveOutDevice, {}, {});
}

long GN_Monitor::StartListed(long waveInDevice, long waveOutDevice, const std::string& inPcm,
                             const std::string& outPcm) {
    return start(waveInDevice, waveOutDevice, inPcm, outPcm);
}

long GN_Monitor::start(long waveInDevice, long waveOutDevice, const std::string& inPcm, const std::string& outPcm) {
    // Any earlier copy is stopped and joined first: worker_ is then no longer joinable and may
    // take a new thread, and the devices the old run held are closed.
    Stop();
    // Cleared so that LastError is empty while the new copy runs.
    setError({});
    std::vector<Audio::DeviceCaps> inputs, outputs;
    try {
        inputs = Audio::AlsaPcmList(Audio::Direction::Capture);
        outputs = Audio::AlsaPcmList(Audio::Direction::Playback);
    } catch (const Audio::AudioError& e) {
        setError(e.what());
        return GN_E_DEVICELIST;
    }
    // The list is read again here: a number is only the device the caller
    // listed while the list has not changed since.
    auto changed = [](const char* what, long number, const std::vector<Audio::DeviceCaps>& list,
                      const std::string& listed) -> std::string {
        // No listed name to compare, or no device chosen: the number is left to the range checks
        // below.
        if (listed.empty() || number < 0) return {};
        // A number 1 listed with some name passes only while entry 1 of the fresh list still has
        // that name; if the list has shrunk to one entry, or entry 1 now has another name, the
        // reason text is returned.
        if (std::size_t(number) < list.size() && list[std::size_t(number)].name == listed) return {};
        return std::string("the sound devices have changed since they were listed: ") + what + " " +
               std::to_string(number) + " is no longer " + listed;
    };
    // Runs before the range checks, so a listed number beyond a list that has shrunk reports
    // GN_E_CHANGED rather than GN_E_BADDEVICE.
    for (const std::string& why : {changed("source", waveInDevice, inputs, inPcm),
                                   changed("output", waveOutDevice, outputs, outPcm)}) {
        if (!why.empty()) {
            setError(why);
            return GN_E_CHANGED;
        }
    }
    if (waveInDevice < 0 || std::size_t(waveInDevice) >= inputs.size()) {
        setError(waveInDevice < 0 ? "no source device chosen" : "no source device " + std::to_string(waveInDevice));
        return GN_E_BADDEVICE;
    }
    if (waveOutDevice < 0 || std::size_t(waveOutDevice) >= outputs.size()) {
        setError(waveOutDevice < 0 ? "no output device chosen" : "no output device " + std::to_string(waveOutDevice));
        return GN_E_BADDEVICE;
    }
    std::string error;
    // Capture is opened first; if playback then fails, capture is closed again, so an error leaves
    // no device open.
    snd_pcm_t* capture = openPcm(inputs[std::size_t(waveInDevice)].name, SND_PCM_STREAM_CAPTURE, error);
    if (!capture) {
        setError(error);
        return GN_E_OPEN;
    }
    snd_pcm_t* playback = openPcm(outputs[std::size_t(waveOutDevice)].name, SND_PCM_STREAM_PLAYBACK, error);
    if (!playback) {
        snd_pcm_close(capture);
        setError(error);
        return GN_E_OPEN;
    }
    // Reset before the thread exists so the worker does not see the stop request of the last Stop;
    // running_ is set here so IsRunning is already true when Start returns GN_OK.
    stop_ = false;
    frames_ = 0;
    running_ = true;
    try {
        // The thread takes both handles by value and owns them from here on: run closes them when
        // it ends.
        worker_ = std::thread([this, capture, playback] { run(capture, playback); });
    } catch (const std::exception& e) {
        // The system refused the thread: nothing runs, and both devices go
        // back (another program may want them).
        running_ = false;
        snd_pcm_close(playback);
        snd_pcm_close(capture);
        setError(std::string("the copy thread could not be started: ") + e.what());
        return GN_E_THREAD;
    }
    return GN_OK;
}

long GN_Monitor::Stop() {
    stop_ = true;
    // The worker looks at stop_ at least every kWaitMs, so the join returns soon; with no worker
    // there is nothing to join.
    if (worker_.joinable()) worker_.join();
    running_ = false;
    return GN_OK;
}

void GN_Monitor::run(void* capturePcm, void* playbackPcm) {
    auto* capture = static_cast<snd_pcm_t*>(capturePcm);
    auto* playback = static_cast<snd_pcm_t*>(playbackPcm);
    // One period: 480 frames of 2 samples, i.e. 960 int16_t values.
    std::vector<int16_t> buffer(kPeriodFrames * kChannels);
    snd_pcm_start(capture);
    const auto begin = std::chrono::steady_clock::now();
    uint64_t copied = 0;
    std::string failure;

    while (!stop_) {
        // Returns 0 when nothing arrived within kWaitMs; the loop then checks stop_ again.
        const int ready = snd_pcm_wait(capture, kWaitMs);
        if (stop_) break;
        if (ready == 0) continue;
        snd_pcm_sframes_t got = snd_pcm_readi(capture, buffer.data(), kPeriodFrames);
        if (got == -EAGAIN) continue;
        if (got < 0) {
            // An overrun or a suspend: recover and go on; anything else ends the copy.
            if (snd_pcm_recover(capture, int(got), 1) < 0) {
                failure = std::string("capture: ") + snd_strerror(int(got));
                break;
            }
            // snd_pcm_recover leaves the stream prepared but not running, so capture is started
            // again.
            snd_pcm_start(capture);
            continue;
        }
        // Counts the frames of this period written so far; a write may take only part of them.
        snd_pcm_uframes_t done = 0;
        while (done < snd_pcm_uframes_t(got) && !stop_) {
            // Offsets are in samples: after a write of 200 of 480 frames, the next write starts
            // 400 samples in and asks for the remaining 280 frames.
            const snd_pcm_sframes_t put =
                snd_pcm_writei(playback, buffer.data() + done * kChannels, snd_pcm_uframes_t(got) - done);
            // Playback buffer full: wait up to kWaitMs for room, then retry the same frames.
            if (put == -EAGAIN) {
                snd_pcm_wait(playback, kWaitMs);
                continue;
            }
            // An underrun or suspend is recovered and the same frames are written again; anything
            // recover cannot fix ends the copy.
            if (put < 0) {
                if (snd_pcm_recover(playback, int(put), 1) < 0) {
                    failure = std::string("playback: ") + snd_strerror(int(put));
                    break;
                }
                continue;
            }
            done += snd_pcm_uframes_t(put);
        }
        // Leaves the outer loop too, so no further period is read after a playback failure.
        if (!failure.empty()) break;
        copied += done;
        // Published after each period for FramesCopied; a stop while writing counts only the
        // frames written.
        frames_ = copied;
        // A device that never makes us wait (the null device) must not make
        // this thread spin: stay no more than one period ahead of the clock.
        const auto due = begin + std::chrono::microseconds(copied * 1000000 / kRate);
        // After 960 frames, due is begin plus 960*1000000/48000 µs = 20 ms; at 2 ms after begin
        // the thread is 18 ms ahead and sleeps min(18, 20) ms, then looks again.
        while (!stop_) {
            const auto ahead = due - std::chrono::steady_clock::now();
            // Within 10 ms of the clock the next period is read; sleeps are capped at 20 ms so a
            // Stop is still noticed soon.
            if (ahead <= std::chrono::milliseconds(10)) break;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(ahead, std::chrono::milliseconds(20)));
        }
    }
    // Frames still pending are dropped, not played out, whether the loop ended by Stop or by a
    // failure.
    snd_pcm_drop(playback);
    snd_pcm_close(playback);
    snd_pcm_drop(capture);
    snd_pcm_close(capture);
    // Only a failure sets the text, so a copy ended by Stop leaves LastError empty.
    if (!failure.empty()) setError(failure);
    // Cleared last, so IsRunning turns false only once both devices are closed.
    running_ = false;
}
