// Which thread sent each SNMP request of this process, in sending order.
//
// The panel benches count the GETs a panel sends from its own thread before
// it says it is filled apart from those of the threads it starts (meters,
// status), which run alongside the fill. cnsim's journal names the objects of
// each request, not its sender; so a bench executable defines the socket send
// calls itself (SendLog.cpp, exported for the libraries to bind to) and notes
// each request's id and sending thread on the way to the C library's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panelbench {

struct SentRequest {
    int32_t requestId = 0;
    uint8_t pduType = 0;      // 0xA0 GET, 0xA1 GETNEXT, 0xA3 SET
    bool ownThread = false;   // sent by the process's main (user-interface) thread
    std::string threadName;   // of any other thread, as the system names it
};

namespace sendlog {
void Clear();
// Requests noted since Clear().
size_t Count();
std::vector<SentRequest> Requests();
}  // namespace sendlog

}  // namespace panelbench
