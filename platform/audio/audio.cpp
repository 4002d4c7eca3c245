/*
 * Lists ALSA PCM devices for one direction and checks whether each can be opened. AlsaPcmList
 * turns ALSA's name hints into name and one-line description pairs. AlsaDeviceEnumerator keeps one
 * such list per direction, refreshed by Count. Query indexes into the list from the latest Count
 * and then probes that device with AlsaPcmUsable, so Count must run before Query.
 */
#include "audio.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <memory>

namespace Audio {

namespace {

// ALSA hands back a heap copy of the hint field, or null; the copy is freed here and a missing
// field becomes an empty string.
std::string takeHint(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    std::string out = value ? value : "";
    free(value);
    return out;
}

// ALSA's descriptions run over two lines ("card, device\nrole").
std::string oneLine(std::string text) {
    // Each newline becomes a comma and a space, and carriage returns are dropped.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += ", ";
        else if (c != '\r') out += c;
    }
    return out;
}

snd_pcm_stream_t streamOf(Direction d) {
    return d == Direction::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

}  // namespace

std::vector<DeviceCaps> AlsaPcmList(Direction direction) {
    void** hints = nullptr;
    // Card -1 asks for hints from every card at once.
    const int err = snd_device_name_hint(-1, "pcm", &hints);
    if (err < 0 || !hints) throw AudioError(std::string("ALSA device list: ") + snd_strerror(err));
    const char* wanted = direction == Direction::Capture ? "Input" : "Output";
    std::vector<DeviceCaps> out;
    for (void** h = hints; *h; ++h) {
        // No IOID means both directions.
        const std::string ioid = takeHint(*h, "IOID");
        // Hints marked for the other direction are skipped.
        if (!ioid.empty() && ioid != wanted) continue;
        out.push_back({takeHint(*h, "NAME"), oneLine(takeHint(*h, "DESC"))});
    }
    snd_device_name_free_hint(hints);
    return out;
}

bool AlsaPcmUsable(const std::string& name, Direction direction, std::string* error) {
    if (name.empty()) {
        if (error) *error = "no device name";
        return false;
    }
    snd_pcm_t* pcm = nullptr;
    // Opened non-blocking so that a device held elsewhere fails with EBUSY at once instead of
    // waiting; a successful open is closed straight away.
    const int err = snd_pcm_open(&pcm, name.c_str(), streamOf(direction), SND_PCM_NONBLOCK);
    if (err == 0) {
        snd_pcm_close(pcm);
        return true;
    }
    if (err == -EBUSY) return true;
    if (error) *error = snd_strerror(err);
    return false;
}

int AlsaDeviceEnumerator::Count(Direction direction) {
    auto& list = direction == Direction::Capture ? capture_ : playback_;
    list = AlsaPcmList(direction);
    return int(list.size());
}

std::optional<DeviceCaps> AlsaDeviceEnumerator::Query(Direction direction, int number) {
    const auto& list = direction == Direction::Capture ? capture_ : playback_;
    if (number < 0 || std::size_t(number) >= list.size()) return std::nullopt;
    const DeviceCaps& caps = list[std::size_t(number)];
    if (!AlsaPcmUsable(caps.name, direction)) return std::nullopt;
    return caps;
}

}  // namespace Audio
