#include "bench/SendLog.h"

#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace panelbench {
namespace {

struct Log {
    std::mutex m;
    std::vector<SentRequest> requests;
};

// Never destroyed: threads of the agent may still send while the process exits.
Log& log() {
    static Log* l = new Log;
    return *l;
}

// One BER header at P: its tag and length; P then points at the contents.
bool header(const uint8_t*& p, const uint8_t* end, uint8_t& tag, size_t& length) {
    if (end - p < 2)
        return false;
    tag = *p++;
    length = *p++;
    if (length & 0x80) {
        int n = int(length & 0x7F);
        if (n == 0 || n > 4 || end - p < n)
            return false;
        length = 0;
        while (n--)
            length = (length << 8) | *p++;
    }
    return true;
}

// An SNMP request's PDU type and request id, from the head of a datagram.
bool parseRequest(const uint8_t* p, const uint8_t* end, uint8_t& type, int32_t& id) {
    uint8_t tag = 0;
    size_t length = 0;
    if (!header(p, end, tag, length) || tag != 0x30)
        return false;
    for (uint8_t expected : {uint8_t(0x02), uint8_t(0x04)}) {   // version, community
        if (!header(p, end, tag, length) || tag != expected || size_t(end - p) < length)
            return false;
        p += length;
    }
    if (!header(p, end, type, length) || (type != 0xA0 && type != 0xA1 && type != 0xA3))
        return false;
    if (!header(p, end, tag, length) || tag != 0x02 || length == 0 || length > 5 || size_t(end - p) < length)
        return false;
    int64_t v = (*p & 0x80) ? -1 : 0;
    for (size_t i = 0; i < length; ++i)
        v = (v << 8) | p[i];
    id = int32_t(v);
    return true;
}

void note(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    SentRequest r;
    if (!p || !parseRequest(p, p + size, r.pduType, r.requestId))
        return;
    r.ownThread = gettid() == getpid();
    if (!r.ownThread) {
        char name[16] = {};
        prctl(PR_GET_NAME, name);
        r.threadName = name;
    }
    Log& l = log();
    std::lock_guard<std::mutex> lock(l.m);
    l.requests.push_back(std::move(r));
}

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace sendlog {

void Clear() {
    std::lock_guard<std::mutex> lock(log().m);
    log().requests.clear();
}

size_t Count() {
    std::lock_guard<std::mutex> lock(log().m);
    return log().requests.size();
}

std::vector<SentRequest> Requests() {
    std::lock_guard<std::mutex> lock(log().m);
    return log().requests;
}

}  // namespace sendlog
}  // namespace panelbench

// The send calls of the process. Noted before they go, so that a request is
// in the log before its answer can arrive.
extern "C" ssize_t sendto(int fd, const void* buf, size_t n, int flags, const struct sockaddr* to, socklen_t tolen) {
    using Fn = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    static const Fn real = panelbench::next<Fn>("sendto");
    panelbench::note(buf, n);
    return real(fd, buf, n, flags, to, tolen);
}

extern "C" ssize_t send(int fd, const void* buf, size_t n, int flags) {
    using Fn = ssize_t (*)(int, const void*, size_t, int);
    static const Fn real = panelbench::next<Fn>("send");
    panelbench::note(buf, n);
    return real(fd, buf, n, flags);
}

extern "C" ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    using Fn = ssize_t (*)(int, const struct msghdr*, int);
    static const Fn real = panelbench::next<Fn>("sendmsg");
    if (msg && msg->msg_iovlen > 0) {
        // The head of the datagram is enough for the request id.
        uint8_t head[512];
        size_t used = 0;
        for (size_t i = 0; i < msg->msg_iovlen && used < sizeof head; ++i) {
            const size_t take = std::min(msg->msg_iov[i].iov_len, sizeof head - used);
            std::copy_n(static_cast<const uint8_t*>(msg->msg_iov[i].iov_base), take, head + used);
            used += take;
        }
        panelbench::note(head, used);
    }
    return real(fd, msg, flags);
}
