// Image transfer by TFTP write request, through libcurl.
#include "internal.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace firmware {

namespace {

// Holds the state shared by libcurl's read, progress and debug callbacks during one transfer. The
// pointers refer to tftpSend's arguments, which outlive curl_easy_perform.
struct Transfer {
    const std::string* data = nullptr;
    size_t offset = 0;
    const std::function<bool()>* cancelled = nullptr;
    const std::function<void(uint64_t, uint64_t)>* progress = nullptr;
    std::chrono::milliseconds stall{0};
    // The clock starts at construction, so a transfer that never moves is judged stalled STALL
    // after it.
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    // Starts at -1 so that the first report, even of 0 bytes, counts as movement and reaches
    // PROGRESS.
    curl_off_t lastSent = -1;
    bool wasCancelled = false;
    bool stalled = false;
    std::string peerError;   // the text of the unit's ERROR packet
};

size_t readChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t room = size * count;
    // Copies the lesser of libcurl's room and the bytes left. Returning 0 once all bytes are sent
    // tells libcurl the upload is complete.
    const size_t n = std::min(room, t->data->size() - t->offset);
    std::memcpy(buffer, t->data->data() + t->offset, n);
    t->offset += n;
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Cancellation is checked before the stall test, so a cancel wins when both hold in the same
    // call.
    if ((*t->cancelled)()) {
        t->wasCancelled = true;
        return 1;
    }
    // Any change in bytes sent restarts the stall clock. For example, with a stall of 60000 ms, a
    // count stuck at 4096 for a minute ends the transfer.
    if (ulnow != t->lastSent) {
        t->lastSent = ulnow;
        t->lastMove = now;
        (*t->progress)(uint64_t(ulnow), t->data->size());
    } else if (now - t->lastMove >= t->stall) {
        t->stalled = true;
        // A nonzero return makes libcurl abort. The flags set here tell tftpSend why the transfer
        // stopped.
        return 1;
    }
    return 0;
}

// libcurl tells the text of a TFTP ERROR packet only as an informational
// line; everything else it says is dropped.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::string line(data, size);
    const std::string marker = "TFTP error: ";
    // Only the first error line is kept; later ones are ignored.
    if (type == CURLINFO_TEXT && line.rfind(marker, 0) == 0 && t->peerError.empty()) {
        // Device text: printable characters only, and not too much of it.
        for (char c : line.substr(marker.size(), 120))
            if (c >= 0x20 && c < 0x7F)
                t->peerError += c;
    }
    return 0;
}

}  // namespace

TftpOutcome tftpSend(const std::string& ip, uint16_t port, const std::string& remoteName, const std::string& data,
                     unsigned blockSize, std::chrono::milliseconds stall, const std::function<bool()>& cancelled,
                     const std::function<void(uint64_t, uint64_t)>& progress)
{
    static std::once_flag curlReady;
    // call_once makes curl_global_init run a single time even when several jobs start transfers at
    // once.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    TftpOutcome out;
    if (!plausibleUnicast(ip) || port == 0) {
        out.text = "bad device address";
        return out;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        out.text = "cannot start the transfer";
        return out;
    }
    Transfer t;
    t.data = &data;
    t.cancelled = &cancelled;
    t.progress = &progress;
    t.stall = stall;
    // Zeroed so that errors[0] shows whether libcurl wrote a message.
    char errors[CURL_ERROR_SIZE] = {};
    const std::string url = "tftp://" + ip + ":" + std::to_string(port) + "/" + remoteName;
    const long stallMs = long(stall.count());

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "tftp");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
    curl_easy_setopt(curl, CURLOPT_TFTP_BLKSIZE, long(blockSize));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
    // Verbose output must be on, or onDebug never sees the unit's error text.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    // The first answer must come within the stall time as well; the whole
    // transfer is bounded besides, in case progress reports stop coming.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::max(1000L, stallMs));
    // For example, a stall of 60000 ms gives a 60000 ms connect limit and a 600000 ms overall
    // limit, and a stall of 0 gives 1000 and 60000.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max(60000L, stallMs * 10));

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    // libcurl's own message is preferred over the generic text for the code.
    const std::string detail = errors[0] ? std::string(errors) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_OK) {
        out.kind = TftpOutcome::Sent;
        // Reports the full size once more, so the caller sees every byte counted even if the last
        // callback came earlier.
        progress(data.size(), data.size());
    } else if (t.wasCancelled) {
        out.kind = TftpOutcome::Cancelled;
    } else if (t.stalled || rc == CURLE_OPERATION_TIMEDOUT) {
        out.kind = TftpOutcome::Stalled;
        out.text = "the device stopped taking the image";
    } else if (rc == CURLE_TFTP_ILLEGAL || rc == CURLE_TFTP_PERM || rc == CURLE_REMOTE_DISK_FULL ||
               rc == CURLE_TFTP_NOTFOUND || rc == CURLE_TFTP_UNKNOWNID || rc == CURLE_REMOTE_FILE_EXISTS ||
               rc == CURLE_TFTP_NOSUCHUSER) {
        // Error codes that the unit sent become Refused, with the unit's own text when onDebug
        // captured it.
        out.kind = TftpOutcome::Refused;
        out.text = "the device refused the image: " +
                   (t.peerError.empty() ? std::string(curl_easy_strerror(rc)) : t.peerError);
    } else {
        // Anything else, such as a network error, is reported with libcurl's detail.
        out.kind = TftpOutcome::Failed;
        out.text = "transfer failed: " + detail;
    }
    return out;
}

}  // namespace firmware
