// halvane-route-helper: the only thing Halvane runs with raised rights
// (through pkexec and its own polkit action). It adds or deletes the one
// route to 10.10.0.0/16 through a checked gateway and refuses everything
// else; the environment it was started with is not passed on.
#include "platform/process/route_check.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string why;
    const auto req = Process::ParseRouteHelperArguments(argc, argv, &why);
    if (!req) {
        std::fprintf(stderr, "halvane-route-helper: refused: %s\n", why.c_str());
        return 2;
    }
    const std::string ip = Process::SystemIpProgram();
    if (ip.empty()) {
        std::fprintf(stderr, "halvane-route-helper: the ip program was not found\n");
        return 3;
    }
    const char* args[] = {ip.c_str(), "route", req->verb.c_str(), Process::kRouteDestination, "via",
                          req->gateway.c_str(), nullptr};
    char* const env[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
    ::execve(ip.c_str(), const_cast<char* const*>(args), env);
    std::perror("halvane-route-helper: ip");
    return 3;
}
