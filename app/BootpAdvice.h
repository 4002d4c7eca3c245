// What the window says when automatic address assignment is off because the
// BOOTP server port could not be bound: advice that fits the cause.
#pragma once

#include "platform/discovery/discovery.h"

#include <string>

namespace halvane {

// `error`: the adapter's text for the failure; `helper`: the BOOTP helper's
// path; `group`: the group the helper is installed for; `user`: this account.
std::string BootpWarningText(const discovery::BootpBindError& failure, const std::string& error,
                             const std::string& helper, const std::string& group, const std::string& user);

}  // namespace halvane
