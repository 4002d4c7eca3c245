// Firmware transfer into simulated units: a TFTP server (write requests only,
// RFC 1350 with the block-size and transfer-size options) that answers from
// each unit's own address, checks a received image against the unit (header,
// hardware id, digest), and then "restarts" the unit: it stops answering SNMP
// for a while and comes back with the image's version in its firmware
// objects and its system description.
//
// Image layout: see platform/firmware/image.h; this side parses it with code
// of its own, so neither side is tested only against itself.
#pragma once

#include "cnsim.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cnsim {

struct TftpOptions {
    uint16_t port = 69;                    // 0 takes a free port; port() tells which
    // Empty: each unit's own address (units added later are taken up within
    // a fraction of a second); otherwise that one address, "0.0.0.0" for all.
    std::string bindAddress;
    size_t maxTransfers = 4;                       // at once; more get "server busy"
    size_t transferRecordLimit = 1000;             // finished records kept for transfers()
    std::chrono::milliseconds restartTime{2000};   // silent on SNMP meanwhile
    std::chrono::milliseconds packetTimeout{1000}; // then the last packet is sent again
    int retries = 5;                               // then the transfer is given up
};

struct TftpTransfer {
    std::string unitAddress;
    std::string peer;           // "a.b.c.d:port"
    std::string fileName;
    unsigned blockSize = 512;   // after negotiation
    uint64_t bytes = 0;         // received
    bool finished = false;
    bool accepted = false;      // image checked and taken (the unit restarts)
    std::string outcome;        // "accepted 2.12", "refused: ...", "failed at 50%", ...
};

class TftpServer {
public:
    enum class Fault { None, ErrorPacket, StopAcking };

    TftpServer(Agent& agent, TftpOptions o = {});
    ~TftpServer();   // stops the listener, transfers and restarts in progress
    TftpServer(const TftpServer&) = delete;
    TftpServer& operator=(const TftpServer&) = delete;

    void start();    // throws std::runtime_error when the port cannot be bound
    void stop();
    uint16_t port() const;

    // Fault switches, per unit address. failAt: once PERCENT of the image has
    // arrived, send an ERROR packet or go silent. stall: answer the request,
    // then never acknowledge a block. ackDelay: slow transfer.
    void failAt(const std::string& unit, int percent, Fault how);
    void stall(const std::string& unit, bool on);
    void ackDelay(const std::string& unit, std::chrono::milliseconds d);
    void clearFaults(const std::string& unit);

    uint64_t requestsReceived() const;          // datagrams on the server port
    uint64_t busyRefusals() const;              // requests refused while maxTransfers ran
    uint64_t recordsDropped() const;            // oldest finished records dropped for the cap
    std::vector<TftpTransfer> transfers() const;
    // Waits until N transfers have finished (and any restart they began is
    // over) or the time runs out.
    bool waitForFinished(size_t n, std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace cnsim
