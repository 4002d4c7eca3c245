/*
 * Builds the warning shown when automatic address assignment is off because the BOOTP server port
 * could not be bound. It starts with one sentence carrying the adapter's error text, then adds
 * advice picked by the failure's cause: rights advice for port 67, the command that adds this
 * account to the helper's group, or a request to stop the program holding the port.
 */
#include "BootpAdvice.h"

namespace halvane {

std::string BootpWarningText(const discovery::BootpBindError& failure, const std::string& error,
                             const std::string& helper, const std::string& group, const std::string& user) {
    std::string text = "Automatic address assignment is off: " + error + ".";
    using discovery::BootpFailure;
    switch (failure.cause) {
    case BootpFailure::NoRight:
        // Only port 67 has a helper; advice about rights fits nothing else.
        if (failure.port != 67) break;
        text += "\nPort 67 is below 1024, which ordinary programs may not use. The program's own BOOTP helper "
                "binds it for the members of the group \"" + group + "\" once an administrator has given it that "
                "right: installing the program as root does so, and \"Privileges\" in the README gives the "
                "commands. Then choose the adapter again. The helper is\n" + helper;
        break;
    case BootpFailure::NotInGroup: {
        // The group named by the failure wins; when it is empty, the group the helper is installed
        // for is named instead.
        const std::string g = failure.group.empty() ? group : failure.group;
        text += "\nPort 67 is bound through the program's BOOTP helper, which only the members of the group \"" +
                g + "\" may run, and this account is not one of them. An administrator adds it with\n"
                "    sudo usermod -aG " + g + " " + user + "\n"
                "and it takes effect at the next login.";
        break;
    }
    case BootpFailure::InUse:
        text += "\nAnother program on this computer holds the port (a DHCP or BOOTP server, say). Stop it, "
                "then choose the adapter again.";
        break;
    // These causes get no advice: the text is only the opening sentence, ending in the error and a
    // full stop.
    case BootpFailure::None:
    case BootpFailure::Other:
        break;
    }
    return text;
}

}  // namespace halvane
