// cnsim: serves simulated CobraNet units until SIGINT or SIGTERM.
#include "bootp_units.h"
#include "core.h"
#include "cnsim.h"
#include "models.h"
#include "settings_store.h"
#include "tftp_server.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed as-is by --help and -h.
const char* kUsage =
    "Usage: cnsim --unit MODEL@ADDRESS [--unit MODEL@ADDRESS ...] [options]\n"
    "\n"
    "Serves simulated CobraNet units over SNMP v1 on one UDP port, each unit on\n"
    "its own IPv4 address (127.0.0.2 and up on loopback), until SIGINT or SIGTERM.\n"
    "\n"
    "  --unit MODEL@ADDRESS  a unit playing MODEL on ADDRESS; the model name may hold\n"
    "                        blanks, \"/\" and \"@\" (the address follows the last \"@\")\n"
    "  --dsp FILE            DSP description file whose parameters every --unit given\n"
    "                        after it also serves (with the file's defaults); a later\n"
    "                        --dsp replaces it for the units after that one\n"
    "  --port N              UDP port (default 16161; 0 takes a free one)\n"
    "  --community TEXT      SNMP community the units accept (default: the built-in one)\n"
    "  --delay-ms N          every --unit answers N ms late (0 to 10000; default 0), as a\n"
    "                        unit across a slower network would\n"
    "  --bind ADDRESS        listen on ADDRESS only (0.0.0.0: every address); by default\n"
    "                        each unit's own address and its subnet's broadcast address\n"
    "  --bootp-unit MODEL@MAC  a unit playing MODEL without an address: it asks for one\n"
    "                        by BOOTP and is served at the address it is given\n"
    "  --bootp-server-port N BOOTP server port the units ask on (default 67)\n"
    "  --bootp-client-port N BOOTP client port the answers come to (default 68)\n"
    "  --bootp-broadcast ADDRESS  where the units send their requests\n"
    "                        (default 127.255.255.255)\n"
    "  --tftp-port N         take firmware images by TFTP on port N (69 is the usual one;\n"
    "                        0 takes a free one); off unless given\n"
    "  --list-models         print the known model names and exit\n"
    "  --help                print this text and exit\n"
    "\n"
    "Prints one line per unit served: \"cnsim: serving MODEL on ADDRESS:PORT\".\n";

// dsp is the --dsp file in force when this --unit was read, or empty if there was none.
struct UnitArg {
    std::string model;
    std::string address;
    std::string dsp;
};

// Every usage error ends main with exit status 2.
int usageError(const std::string& why) {
    std::fprintf(stderr, "cnsim: %s\n(see cnsim --help)\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    cnsim::Options opt;
    // Kept apart from opt so that a --tftp-port given after --bind can copy it.
    std::string bindAddress;  // empty: the units' own addresses
    std::vector<UnitArg> units;
    std::vector<std::pair<std::string, std::string>> bootpUnits;  // model, MAC
    cnsim::BootpOptions bootpOpt;
    std::optional<cnsim::TftpOptions> tftpOpt;
    std::string dsp;
    std::chrono::milliseconds delay{0};  // every --unit answers this late

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool inlineValue = false;
        // Only "--" options can carry "=value": "--port=0" becomes option "--port" with value "0",
        // while "-h=x" stays an unknown argument.
        if (a.rfind("--", 0) == 0) {
            auto eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                inlineValue = true;
            }
        }
        // An inline value always counts, even an empty one ("--dsp=" clears the file). Otherwise
        // the next argument is consumed and i moves past it, so the loop never reads it as an
        // option. False means the option came last.
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--list-models") {
            // Exits at once, so any options after it are never checked.
            for (const auto& m : cnsim::modelTable()) std::printf("%s\n", m.name.c_str());
            return 0;
        } else if (a == "--unit") {
            if (!takeValue()) return usageError("--unit needs MODEL@ADDRESS");
            auto at = value.rfind('@');
            if (at == std::string::npos || at == 0 || at + 1 == value.size())
                return usageError("--unit needs MODEL@ADDRESS, not \"" + value + "\"");
            // The current dsp is copied now, which is why a --dsp affects only the units given
            // after it.
            units.push_back({value.substr(0, at), value.substr(at + 1), dsp});
        } else if (a == "--dsp") {
            if (!takeValue()) return usageError("--dsp needs a file");
            dsp = value;
        } else if (a == "--port") {
            if (!takeValue()) return usageError("--port needs a number");
            char* end = nullptr;
            long p = std::strtol(value.c_str(), &end, 10);
            // Port 0 is allowed here and means a free port.
            if (value.empty() || *end != '\0' || p < 0 || p > 65535)
                return usageError("bad port \"" + value + "\"");
            opt.port = static_cast<uint16_t>(p);
        } else if (a == "--bind") {
            if (!takeValue() || !cnsim::detail::parseIpv4(value)) return usageError("--bind needs a dotted IPv4 address");
            opt.bindAddress = value;
            // A --tftp-port already seen gets the address now; one seen later copies bindAddress
            // instead.
            if (tftpOpt) tftpOpt->bindAddress = value;
            bindAddress = value;
        } else if (a == "--bootp-unit") {
            if (!takeValue()) return usageError("--bootp-unit needs MODEL@MAC");
            auto at = value.rfind('@');
            if (at == std::string::npos || at == 0 || !cnsim::BootpUnits::parseMac(value.substr(at + 1)))
                return usageError("--bootp-unit needs MODEL@MAC, not \"" + value + "\"");
            bootpUnits.emplace_back(value.substr(0, at), value.substr(at + 1));
        } else if (a == "--bootp-server-port" || a == "--bootp-client-port") {
            if (!takeValue()) return usageError(a + " needs a number");
            char* end = nullptr;
            long p = std::strtol(value.c_str(), &end, 10);
            // Unlike --port, these options refuse 0.
            if (value.empty() || *end != '\0' || p < 1 || p > 65535)
                return usageError("bad port \"" + value + "\"");
            (a == "--bootp-server-port" ? bootpOpt.serverPort : bootpOpt.clientPort) = static_cast<uint16_t>(p);
        } else if (a == "--bootp-broadcast") {
            if (!takeValue()) return usageError("--bootp-broadcast needs an address");
            bootpOpt.broadcast = value;
        } else if (a == "--tftp-port") {
            if (!takeValue()) return usageError("--tftp-port needs a number");
            char* end = nullptr;
            long p = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || p < 0 || p > 65535)
                return usageError("bad port \"" + value + "\"");
            // emplace starts from default options each time, so only the last --tftp-port counts.
            tftpOpt.emplace();
            tftpOpt->port = static_cast<uint16_t>(p);
            tftpOpt->bindAddress = bindAddress;
        } else if (a == "--delay-ms") {
            if (!takeValue()) return usageError("--delay-ms needs a number");
            char* end = nullptr;
            long d = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || d < 0 || d > 10000)
                return usageError("bad delay \"" + value + "\" (0 to 10000 ms)");
            // Applied to every --unit after parsing, whatever its position; BOOTP units do not get
            // it.
            delay = std::chrono::milliseconds(d);
        } else if (a == "--community") {
            if (!takeValue()) return usageError("--community needs a text");
            opt.community = value;
        } else {
            return usageError("unknown argument \"" + a + "\"");
        }
    }
    // One unit of either kind is enough.
    if (units.empty() && bootpUnits.empty()) return usageError("no --unit given");

    // Block the stop signals before the agent thread exists, so only sigwait
    // below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created later inherit this mask, so SIGINT and SIGTERM stay pending until sigwait
    // takes them, instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        cnsim::Agent agent(opt);
        for (const auto& u : units) {
            // The delay is set before the DSP file is loaded. A load failure prints the reason and
            // exits with status 1.
            cnsim::Unit& unit = agent.addUnit(u.model, u.address);
            unit.setDelay(delay);
            std::string err;
            if (!u.dsp.empty() && !unit.loadDescriptionFile(u.dsp, &err)) {
                std::fprintf(stderr, "cnsim: %s\n", err.c_str());
                return 1;
            }
        }
        // Every unit can store its DSP settings as power-up settings.
        std::vector<std::unique_ptr<cnsim::SettingsStore>> stores;
        // A unit that cannot be found by its address gets no store. The stores live until the end
        // of the try block.
        for (const auto& u : units)
            if (cnsim::Unit* unit = agent.unit(u.address)) stores.push_back(std::make_unique<cnsim::SettingsStore>(*unit));
        // Every --unit unit and its store exist before start is called.
        agent.start();
        for (const auto& u : units)
            std::printf("cnsim: serving %s on %s:%u\n", u.model.c_str(), u.address.c_str(),
                        static_cast<unsigned>(agent.port()));
        std::optional<cnsim::BootpUnits> bootp;
        if (!bootpUnits.empty()) {
            // All BOOTP units are added before start.
            bootp.emplace(agent, bootpOpt);
            for (const auto& [model, mac] : bootpUnits) bootp->add(model, mac);
            bootp->start();
            for (const auto& [model, mac] : bootpUnits)
                std::printf("cnsim: %s %s asks for an address by BOOTP on %s:%u\n", model.c_str(), mac.c_str(),
                            bootpOpt.broadcast.c_str(), static_cast<unsigned>(bootpOpt.serverPort));
        }
        std::optional<cnsim::TftpServer> tftp;
        if (tftpOpt) {
            tftp.emplace(agent, *tftpOpt);
            tftp->start();
            std::printf("cnsim: taking firmware by TFTP on port %u\n", static_cast<unsigned>(tftp->port()));
        }
        // Flushed so that a reader on a pipe sees every serving line before the process blocks.
        std::fflush(stdout);
        int sig = 0;
        // Blocks until SIGINT or SIGTERM arrives; which of the two it was does not matter.
        sigwait(&stopSignals, &sig);
        // Servers are stopped in the reverse of the order they were started.
        if (tftp) tftp->stop();
        if (bootp) bootp->stop();
        agent.stop();
    } catch (const std::exception& e) {
        // An exception thrown while adding units or starting any server ends the program with
        // status 1.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
