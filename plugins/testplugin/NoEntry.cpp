// A plug-in that lacks `_OpenForm`.
#include "PluginAbi.h"

HALVANE_PLUGIN_API void _CloseForm() noexcept {}
