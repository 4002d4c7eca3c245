// Starting programs with an argument vector, never through a shell, and the
// host-route command of the network menu.
#pragma once

#include "platform/process/route_check.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Process {

// Starts `program` detached with `arguments`; false with the reason in `error`.
bool StartProgram(const QString& program, const QStringList& arguments, QString* error = nullptr);

// A plain file name that may be looked up beside the executable: only
// [A-Za-z0-9_.+-], not empty, not beginning with ".".
bool IsPlainFileName(const QString& name);

struct CommandResult {
    bool started = false;
    bool finished = false;     // false: killed after the time limit, or crashed
    int exitCode = -1;
    QString standardError;
    QString standardOutput;
    QString error;             // why it did not start or did not finish

    bool Succeeded() const { return started && finished && exitCode == 0; }
};

// Runs a program to its end (or until `timeoutMs`, after which it is killed).
CommandResult RunCommand(const QString& program, const QStringList& arguments, int timeoutMs = 10000);

// A dotted IPv4 address of a host that can act as a gateway: four decimal
// parts, no leading zeros, not 0.x.x.x, not multicast or reserved, not the
// limited broadcast.
bool IsUsableGatewayAddress(const QString& address);

enum class RouteAction { Add, Delete };

// Arguments for "ip": {"route", "add"|"del", "10.10.0.0/16", "via", address};
// nullopt when the address is refused.
std::optional<QStringList> RouteArguments(RouteAction action, const QString& gateway);

// The "ip" program from the system folders (never from PATH).
QString IpProgram();

// How a route is changed. "ip" needs the network administration right
// (CAP_NET_ADMIN), which a desktop session lacks; then our route helper runs
// through pkexec, which asks polkit (action org.quenlorvida.halvane.route).
struct RouteRunner {
    QString ipProgram;      // empty: the system's "ip"
    QString helperProgram;  // empty: halvane-route-helper beside the executable
    QString pkexecProgram;  // empty: pkexec from the system folders
    std::optional<bool> mayChangeRoutes;  // empty: whether this process holds CAP_NET_ADMIN
    // Besides root, the owner the helper and its folders may have (tests);
    // empty: root alone.
    std::optional<unsigned> trustedOwner;
};

// Whether `program` may be handed to pkexec: it and every folder above it
// are owned by root (or `trustedOwner`) and writable by no one else (a
// folder with the sticky bit excepted), so only root could have put it
// there. The check is of the file a link leads to; `checkedPath` receives
// that file's own path, free of links, which is what may be run. Otherwise
// false, with the reason in `why`.
bool IsTrustedHelper(const QString& program, std::optional<unsigned> trustedOwner, QString* why = nullptr,
                     QString* checkedPath = nullptr);

// Whether this process holds CAP_NET_ADMIN in its effective set.
bool HasNetworkAdminRight();

// Adds or deletes the route through `gateway`: with "ip" when the process may
// change routes, otherwise with the helper through pkexec, otherwise not at
// all, with the missing right named. A refused address starts nothing.
CommandResult RunRouteCommand(RouteAction action, const QString& gateway, const RouteRunner& how = {});

}  // namespace Process
