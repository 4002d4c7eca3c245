#include "PluginEntry.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/package/package.h"
#include "platform/version/version.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <dlfcn.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

namespace PluginEntry {

namespace {

std::string_view trimBlanks(std::string_view s) {
    // As the original's Trim: every control character and blank goes.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

QString joinVersion(const std::array<unsigned, 4>& v) {
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

bool checkComponent(const Dependencies& deps, const QString& folder) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(kComponentFile);
    if (!QFileInfo::exists(path)) {
        Dialogs::ShowWarning(QStringLiteral("Cannot find QuenlorComponent file"));
        return false;
    }
    const std::string found = Version::GetVersionInfoValue(path.toStdString(), "FileVersion");
    const auto wanted = ParseFileVersion(kComponentVersion);
    const auto have = ParseFileVersion(found);
    if (have && *have == *wanted)
        return true;
    // A text that is not four numbers (such as "Unknown") is shown as found.
    const QString shown = have ? joinVersion(*have) : QString::fromStdString(found);
    const QString requires_ = deps.componetSpelling ? QStringLiteral("Requires Componet file version V")
                                                    : QStringLiteral("Requires Component file version V");
    Dialogs::ShowWarning(QStringLiteral("Current Component file version V") + shown + QStringLiteral(".\n") +
                         requires_ + joinVersion(*wanted));
    return false;
}

bool checkCruncher(const QString& folder) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(kCruncherFile);
    if (!QFileInfo::exists(path)) {
        Dialogs::ShowWarning(QStringLiteral("Cannot find Cruncher.dll"));
        return false;
    }
    const std::string text = ReadCruncherVersion(path).value_or("Unknown");
    const auto value = ParseCruncherVersion(text);
    if (value && *value >= kCruncherMinimum)
        return true;
    Dialogs::ShowWarning(QStringLiteral("Current Cruncher DLL version is ") + QString::fromStdString(text) +
                         QStringLiteral(".\n") + QStringLiteral("Requires Cruncher DLL Version V") +
                         QStringLiteral("1.9"));
    return false;
}

// Swallows tool tips inside the panel while it runs with hints off. It lives
// on the stack of the entry, so no filter of the plug-in's code outlives it.
class PanelHintGate : public QObject {
public:
    PanelHintGate(QWidget* panel, bool showHints) : panel_(panel) {
        if (!showHints && qApp)
            qApp->installEventFilter(this);
    }
    // The receiver first, as in the window's hint filter: an event a thread
    // posted to a non-widget is that receiver's to read.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->isWidgetType() && event->type() == QEvent::ToolTip && panel_) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == panel_ || panel_->isAncestorOf(w))
                return true;
        }
        return false;
    }

private:
    QPointer<QWidget> panel_;
};

void showException(const QString& what) {
    try {
        Dialogs::ShowError(what);
    } catch (...) {
        // Nothing may leave the entry; the box itself failed.
    }
}

}  // namespace

std::optional<std::array<unsigned, 4>> ParseFileVersion(std::string_view text) {
    std::array<unsigned, 4> out{};
    size_t part = 0;
    size_t pos = 0;
    while (true) {
        const size_t dot = text.find('.', pos);
        const std::string_view field = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part >= out.size() || field.empty() || field.size() > 9)
            return std::nullopt;
        for (char c : field)
            if (c < '0' || c > '9')
                return std::nullopt;
        unsigned v = 0;
        std::from_chars(field.data(), field.data() + field.size(), v);
        out[part++] = v;
        if (dot == std::string_view::npos)
            break;
        pos = dot + 1;
    }
    if (part != out.size())
        return std::nullopt;
    return out;
}

std::optional<double> ParseCruncherVersion(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    if (t.empty())
        return std::nullopt;
    // Digits and one "." only: from_chars would also take "inf", "nan" and
    // exponents, which no version text is.
    for (char c : t)
        if (!(c >= '0' && c <= '9') && c != '.')
            return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<std::string> ReadCruncherVersion(const QString& path) {
    // The library is the one this plug-in is linked against; loading it
    // again by its path only counts up the loader's reference.
    Package::TPackage lib(path.toStdString());
    if (!lib.IsLoaded())
        return std::nullopt;
    using VersionFn = const char* (*)();
    auto fn = lib.Function<VersionFn>("CRUNCHER_DLLVersion");
    if (!fn)
        return std::nullopt;
    const char* text = fn();
    if (!text)
        return std::nullopt;
    return std::string(text, strnlen(text, 256));   // copied before the library goes
}

QString PluginFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PluginFolder), &info) && info.dli_fname && info.dli_fname[0] == '/')
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

bool CheckDependencies(const Dependencies& deps, const QString& folder) {
    // Both checks always run, so the user learns of both problems at once.
    const bool component = checkComponent(deps, folder);
    const bool cruncher = deps.cruncher ? checkCruncher(folder) : true;
    return component && cruncher;
}

bool CheckDependencies(const Dependencies& deps) {
    return CheckDependencies(deps, deps.folder.isEmpty() ? PluginFolder() : deps.folder);
}

void SetupStatus::ReportFatal(const QString& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_.load())
        text_ = text;   // the first failure is the cause
    failed_ = true;
}

QString SetupStatus::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

void RunOpenForm(const Dependencies& deps, QWidget* owner, const char* ipAddress, const char* text, int demo,
                 int showHints, const PanelFactory& factory, const PanelSlot& publish) noexcept {
    try {
        if (!CheckDependencies(deps)) {
            FlushPending();
            return;
        }
        SetupStatus setup;
        PanelArgs args;
        args.owner = owner;
        args.ipAddress = QString::fromUtf8(ipAddress ? ipAddress : "");
        args.text = QString::fromUtf8(text ? text : "");
        args.demo = demo != 0;
        args.setup = &setup;

        QPointer<QDialog> form;
        try {
            form = factory(args);
            if (form) {
                // The entry alone frees the panel, exactly once.
                form->setAttribute(Qt::WA_DeleteOnClose, false);
                publish(form);
                if (!setup.Failed() && !AppServices::TerminateRequested()) {
                    AppServices::ApplyHintColor();
                    // The program's own hint filter reads this property.
                    form->setProperty("halvaneShowHints", showHints != 0);
                    PanelHintGate gate(form, showHints != 0);
                    form->exec();
                }
            }
        } catch (...) {
            publish(nullptr);
            delete form.data();
            FlushPending();
            throw;
        }
        publish(nullptr);
        delete form.data();
        FlushPending();
    } catch (const std::exception& e) {
        showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showException(QStringLiteral("Unexpected error in the device panel"));
    }
}

void CloseDialog(QDialog* form) noexcept {
    try {
        if (form && form->isVisible())
            form->close();
    } catch (...) {
    }
}

int CheckVersionPrefixes(const char* firmware, char* required, std::size_t capacity,
                         std::initializer_list<const char*> prefixes) noexcept try {
    std::string accepted;
    for (const char* p : prefixes) {
        const size_t n = std::strlen(p);
        // strnlen first: a text shorter than the prefix is never read past its end.
        if (firmware && strnlen(firmware, n) == n && std::memcmp(firmware, p, n) == 0)
            return 1;
        if (!accepted.empty())
            accepted += " or ";
        accepted += p;
    }
    if (required && capacity > 0) {
        const size_t n = std::min(accepted.size(), capacity - 1);
        std::memcpy(required, accepted.data(), n);
        required[n] = '\0';
    }
    return 0;
} catch (...) {
    return 0;
}

void FlushPending() {
    if (!QCoreApplication::instance())
        return;
    // Queued calls may post deferred deletes and the other way round.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace PluginEntry
