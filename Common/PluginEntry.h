// The entry core every plug-in compiles in: the work behind `_OpenForm`,
// `_CloseForm` and `_CheckDeviceVersion`, and the check that the control
// package and the coefficient library beside the program are the versions
// the plug-in was built against.
//
// A plug-in's exports are then a few lines:
//
//   HALVANE_PLUGIN_FORM(TMyPanel, _MyPanelForm)
//   HALVANE_PLUGIN_API void _OpenForm(QWidget* o, const char* ip, const char* t, int d, int h) noexcept {
//       PluginEntry::OpenForm(_MyPanelForm, {}, o, ip, t, d, h);   // new TMyPanel(const PanelArgs&)
//   }
//   HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_MyPanelForm); }
#pragma once

#include "PluginAbi.h"

#include <QDialog>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace PluginEntry {

// ---- dependency check ------------------------------------------------------

// The files looked for in the program's folder, and what they must be.
inline constexpr char kComponentFile[] = "libQuenlorComponents.so";
inline constexpr char kCruncherFile[] = "libcruncher.so";
inline constexpr char kComponentVersion[] = "1.0.6.45";
inline constexpr double kCruncherMinimum = 1.9;

struct Dependencies {
    // Two plug-ins do not use the coefficient library and do not ask for it.
    bool cruncher = true;
    // Several plug-ins have always spelt it "Componet" in their refusal.
    bool componetSpelling = false;
    // Where the files are looked for; empty: PluginFolder().
    QString folder;
};

// The four numbers of a "FileVersion" text such as "1.0.6.45"; nullopt when
// it is not four decimal numbers (for instance "Unknown").
std::optional<std::array<unsigned, 4>> ParseFileVersion(std::string_view text);
// The coefficient library's version text read as a number, "." as the
// decimal separator whatever the locale, blanks around it ignored; nullopt
// when it is not one finite number.
std::optional<double> ParseCruncherVersion(std::string_view text);
// The version text of the coefficient library at `path`, or nullopt when it
// cannot be loaded or does not say.
std::optional<std::string> ReadCruncherVersion(const QString& path);

// The folder the plug-in was loaded from: the program's own folder, since
// the program loads plug-ins from nowhere else. It is also where the
// plug-in's own dependencies are loaded from.
QString PluginFolder();

// Checks both dependencies in `folder`, the control package first, and shows
// one warning for each that is missing or of the wrong version.
bool CheckDependencies(const Dependencies& deps, const QString& folder);
bool CheckDependencies(const Dependencies& deps);   // in deps.folder

// ---- the panel ---------------------------------------------------------------

// Where a panel and its device object report a fatal set-up failure. The
// panel hands Reporter() to its device object and threads at construction,
// before any form pointer is set. Safe from any thread.
class SetupStatus {
public:
    void ReportFatal(const QString& text);
    bool Failed() const { return failed_.load(); }
    QString Text() const;
    std::function<void(const QString&)> Reporter() {
        return [this](const QString& text) { ReportFatal(text); };
    }

private:
    std::atomic<bool> failed_{false};
    mutable std::mutex mutex_;
    QString text_;
};

struct PanelArgs {
    QWidget* owner = nullptr;
    QString ipAddress;
    QString text;          // the program passes it empty
    bool demo = false;
    SetupStatus* setup = nullptr;
};

using PanelFactory = std::function<QDialog*(const PanelArgs&)>;
using PanelSlot = std::function<void(QDialog*)>;

// The whole of `_OpenForm`: the dependency check; the panel made by
// `factory` and published through `publish` once its constructor has
// returned; shown modally unless its set-up reported a fatal failure or the
// application is ending; hints on or off; then deleted, the publication
// withdrawn and everything it left pending flushed. Every exception is caught
// and shown in an error box.
void RunOpenForm(const Dependencies& deps, QWidget* owner, const char* ipAddress, const char* text, int demo,
                 int showHints, const PanelFactory& factory, const PanelSlot& publish) noexcept;

// Closes `form` when it is open.
void CloseDialog(QDialog* form) noexcept;

template <class Form>
void OpenForm(Form*& slot, const Dependencies& deps, QWidget* owner, const char* ipAddress, const char* text,
              int demo, int showHints,
              const std::function<Form*(const PanelArgs&)>& make = {}) noexcept {
    RunOpenForm(
        deps, owner, ipAddress, text, demo, showHints,
        [&make](const PanelArgs& args) -> QDialog* {
            if (make)
                return make(args);
            if constexpr (std::is_constructible_v<Form, const PanelArgs&>)
                return new Form(args);
            else
                return nullptr;
        },
        [&slot](QDialog* form) { slot = static_cast<Form*>(form); });
}

template <class Form>
void CloseForm(Form* slot) noexcept {
    CloseDialog(slot);
}

// The `_CheckDeviceVersion` of plug-ins that accept firmware by the first
// characters of its version: nonzero when `firmware` begins with one of
// `prefixes`; otherwise "P1 or P2 ..." is written into `required` (cut to
// `capacity`) and 0 returned. A short text is never read past its end.
int CheckVersionPrefixes(const char* firmware, char* required, std::size_t capacity,
                         std::initializer_list<const char*> prefixes) noexcept;

// Delivers everything posted so far, deferred deletes included, so that no
// event or call that lives in a plug-in's code is left for after unloading.
void FlushPending();

}  // namespace PluginEntry
