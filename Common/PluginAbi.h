// The contract between the program and its plug-in modules. A plug-in is a
// shared module ("X.so" beside the program) that exports plain C functions
// found by name. Nothing but these functions, their pointers and C texts
// crosses the boundary; no C++ exception ever does.
//
// When `_OpenForm` returns, the plug-in has nothing pending any more (its
// deferred deletes flushed, its threads joined, its timers stopped), so the
// program may unload it at once.
#pragma once

#include <cstddef>

class QWidget;

#define HALVANE_PLUGIN_API extern "C" __attribute__((visibility("default")))
// Defines a plug-in's exported form pointer, null while no panel is open.
#define HALVANE_PLUGIN_FORM(Type, name) \
    extern "C" {                        \
    __attribute__((visibility("default"))) Type* name = nullptr; \
    }

extern "C" {

// Opens the plug-in's panel modally and returns when it has been closed.
// owner: the program's main window (parent of the panel); ipAddress: the
// device's dotted address ("0.0.0.0" in demo mode); text: a further text the
// program passes empty; demo and showHints: 0 or 1.
using TOpenFormProc = void (*)(QWidget* owner, const char* ipAddress, const char* text, int demo, int showHints);

// Closes the open panel, if any.
using TCloseFormProc = void (*)();

// Optional. Nonzero when the plug-in works with the device's firmware
// version `firmware`. On refusal the plug-in writes the versions it accepts
// ("2.2 or 2.3") into `required`, at most `capacity` bytes with the
// terminating zero; `firmware` is never written.
using TCheckDeviceVersionProc = int (*)(const char* firmware, char* required, std::size_t capacity);

}  // extern "C"

namespace PluginAbi {

inline constexpr char kOpenForm[] = "_OpenForm";
inline constexpr char kCloseForm[] = "_CloseForm";
inline constexpr char kCheckDeviceVersion[] = "_CheckDeviceVersion";

// Size of the buffer the program hands to `_CheckDeviceVersion`.
inline constexpr std::size_t kRequiredVersionSize = 64;

}  // namespace PluginAbi

// The exports as every plug-in defines them; declared here so that a
// plug-in whose definition differs does not compile. The form pointer each
// plug-in exports besides (`_frm_TessaroCtl`, `_KimbrelCtlForm`, ...) names
// its open panel while `_OpenForm` runs and is null otherwise.
HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept;
HALVANE_PLUGIN_API void _CloseForm() noexcept;
HALVANE_PLUGIN_API int _CheckDeviceVersion(const char* firmware, char* required, std::size_t capacity) noexcept;
