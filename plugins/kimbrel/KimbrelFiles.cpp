// The Kimbrel form's records and files: the strips to and from the file's
// records, Save and Load, and storing the settings in the unit.
#include "KimbrelCtl.h"
#include "KimbrelCtlParts.h"

#include "KimbrelDevice.h"
#include "KimbrelFile.h"
#include "ReadBack.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "platform/discovery/hrcheck.h"
#include "platform/firmware/firmware.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace KimbrelCtlParts;

namespace {

// The blocks both models' records have, by their fields' names, each field
// with its control: Show puts the field on the control (kept as the unit's
// until the load's outcome says otherwise), Take the reverse (what the unit
// holds, unless the user moved the control).
using Channel = TKimbrelCtlFormBase::Channel;
struct Show {
    void operator()(TLabeledKnob* k, double v) const { showKnob(k, v); }
    void operator()(TFader* f, double v) const { showFader(f, v); }
    void operator()(TControlButton* b, bool on) const { showActive(b, on); }
    void width(TLabeledKnob* k, double v) const { keepWidth(k, v); }
};
struct Take {
    void operator()(const TLabeledKnob* k, double& v) const { v = val(k); }
    void operator()(const TFader* f, double& v) const { v = val(f); }
    template <class T>
    void operator()(const TControlButton* b, T& on) const { on = isOn(b); }
    void width(const TLabeledKnob* k, double& v) const { v = val(k); }
};
template <class R, class F>
void compressorFields(const Channel& s, R& d, F f) {
    f(s.cbtnCompBypass, d.CompressorBypass);
    f(s.cklCompThresh, d.CompressorThreshold);
    f(s.cklCompRatio, d.CompressorRatio);
    f(s.cklCompAttack, d.CompressorAttack);
    f(s.cklCompRelease, d.CompressorRelease);
}
template <class R, class F>
void limiterFields(const Channel& s, R& d, F f) {
    f(s.cbtnLimitBypass, d.LimiterBypass);
    f(s.cklLimitThresh, d.LimiterThreshold);
    f(s.cklLimitAttack, d.LimiterAttack);
    f(s.cklLimitRelease, d.LimiterRelease);
}
template <class R, class F>
void gainFields(TFader* fader, TControlButton* mute, TControlButton* invert, R& d, F f) {
    f(fader, d.Gain);
    f(mute, d.GainMute);
    f(invert, d.GainInvert);
}
template <class R, class F>
void bandFields(const Channel& s, R& d, int bands, F f) {
    for (int b = 0; b < bands; ++b) {
        f(s.cklEQGain[b], d.ParametricEQGain[b]);
        f(s.cklEQFreq[b], d.ParametricEQFreq[b]);
        f.width(s.cklEQBw[b], d.ParametricEQBandwidth[b]);
    }
}

}  // namespace

// ---- records <-> controls ---------------------------------------------------------

void TKimbrelCtlFormBase::SetLocalInputControlData(const TLocalInputChannelData* d, int c) {
    Channel& s = Ch[c];
    showActive(s.cbtnInHighPassBypass, d->HighPassBypass);
    showKnob(s.cklInHighPassFreq, d->HighPassFreq);
    if (std::isfinite(d->LowShelfFreq))
        InLowShelfFreq[c] = d->LowShelfFreq;
    showKnob(s.cklInEQLowShelfGain, d->LowShelfGain);
    showKnob(s.cklInEQMidGain, d->ParametricEQGain);
    showKnob(s.cklInEQMidFreq, d->ParametricEQFreq);
    if (std::isfinite(d->ParametricEQBandwidth))
        InMidBandwidth[c] = d->ParametricEQBandwidth;
    if (std::isfinite(d->HighShelfFreq))
        InHighShelfFreq[c] = d->HighShelfFreq;
    showKnob(s.cklInEQHighShelfGain, d->HighShelfGain);
    showActive(s.cbtnInLowPassBypass, d->LowPassBypass);
    showKnob(s.cklInLowPassFreq, d->LowPassFreq);
    compressorFields(s, *d, Show{});
    gainFields(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, *d, Show{});
}

void TKimbrelCtlFormBase::GetLocalInputControlData(TLocalInputChannelData* d, int c) const {
    const Channel& s = Ch[c];
    d->HighPassBypass = isOn(s.cbtnInHighPassBypass);
    d->HighPassFreq = val(s.cklInHighPassFreq);
    d->LowShelfFreq = InLowShelfFreq[c];
    d->LowShelfGain = val(s.cklInEQLowShelfGain);
    d->ParametricEQGain = val(s.cklInEQMidGain);
    d->ParametricEQFreq = val(s.cklInEQMidFreq);
    d->ParametricEQBandwidth = InMidBandwidth[c];
    d->HighShelfFreq = InHighShelfFreq[c];
    d->HighShelfGain = val(s.cklInEQHighShelfGain);
    d->LowPassBypass = isOn(s.cbtnInLowPassBypass);
    d->LowPassFreq = val(s.cklInLowPassFreq);
    compressorFields(s, *d, Take{});
    gainFields(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, *d, Take{});
}

void TKimbrelCtlFormBase::SetLocalOutputControlData(const TLocalOutputChannelData* d, int c) {
    Channel& s = Ch[c];
    bandFields(s, *d, 5, Show{});
    showActive(s.cbtnOutHighPassBypass, d->HighPassBypass != 0.0);
    showKnob(s.cklOutHighPassFreq, d->HighPassFreq);
    limiterFields(s, *d, Show{});
    gainFields(s.fdrOutGain, s.cbtnOutGainMute, s.cbtnOutGainInvert, *d, Show{});
    showKnob(s.cklOutDelay, d->Delay);
}

void TKimbrelCtlFormBase::GetLocalOutputControlData(TLocalOutputChannelData* d, int c) const {
    const Channel& s = Ch[c];
    bandFields(s, *d, 5, Take{});
    d->HighPassBypass = isOn(s.cbtnOutHighPassBypass) ? 1.0 : 0.0;
    d->HighPassFreq = val(s.cklOutHighPassFreq);
    limiterFields(s, *d, Take{});
    gainFields(s.fdrOutGain, s.cbtnOutGainMute, s.cbtnOutGainInvert, *d, Take{});
    d->Delay = val(s.cklOutDelay);
}

void TKimbrelCtlFormBase::SetLocalControlData(const TLocalChannelData* d, int c, bool withLimiter) {
    Channel& s = Ch[c];
    compressorFields(s, *d, Show{});
    showKnob(s.cklLoShelfGain, d->LowShelfGain);
    showKnob(s.cklLoShelfFreq, d->LowShelfFreq);
    bandFields(s, *d, 8, Show{});
    showKnob(s.cklHiShelfGain, d->HighShelfGain);
    showKnob(s.cklHiShelfFreq, d->HighShelfFreq);
    gainFields(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, *d, Show{});
    if (withLimiter)
        limiterFields(s, *d, Show{});
}

void TKimbrelCtlFormBase::GetLocalControlData(TLocalChannelData* d, int c) const {
    const Channel& s = Ch[c];
    compressorFields(s, *d, Take{});
    d->LowShelfGain = val(s.cklLoShelfGain);
    d->LowShelfFreq = val(s.cklLoShelfFreq);
    bandFields(s, *d, 8, Take{});
    d->HighShelfGain = val(s.cklHiShelfGain);
    d->HighShelfFreq = val(s.cklHiShelfFreq);
    gainFields(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, *d, Take{});
    limiterFields(s, *d, Take{});
}

// ---- storing in the unit -----------------------------------------------------------

void TKimbrelCtlFormBase::btnFreezeSetupClick() {
    if (DemoMode || Terminated())
        return;
    PausedThreads paused = PauseThreads();
    storeInUnit();
}

QString TKimbrelCtlFormBase::StoreProgressText(double percent) {
    return QStringLiteral("Saving DSP Settings...") + general(percent);
}

void TKimbrelCtlFormBase::storeInUnit() {
    // Words the unit holds as a mix of two states would be stored with it:
    // refused until they are written again, as Save is.
    if (const QStringList words = ReadBack().Rewriting(matrixSections()); !words.isEmpty()) {
        WarningMsg(QStringLiteral("Store as Default: ") + words.join(QStringLiteral(", ")) +
                   QStringLiteral(" not written to the unit: writing again when it answers"));
        return;
    }
    // Nothing is read or written again while the unit stores, as under a
    // modal window; a round already out ends before the store begins.
    const std::unique_ptr<TReadBack::Held> held = ReadBack().Hold();
    if (Terminated())
        return;
    const std::string ip = Device->GetIPAddress();
    ProgressBar->setValue(0);
    firmware::Job job;
    const firmware::HRESULT hr = StartStore ? StartStore(ip, &job) : firmware::E_POINTER;
    if (hr != firmware::S_OK) {
        // Without a job there is nothing to follow, whatever the answer.
        discovery::HrCheck(hr, QStringLiteral("Deployer.save_dsp_args"));
        SetPanel2(QStringLiteral("Saved failed..."));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    long done = firmware::kRunning;
    // A failed call is put to the user: going on keeps what the job said
    // last, ending stops following it (and ends the program).
    auto askDone = [&] {
        const firmware::HRESULT r = job.get_done(&done);
        return r == firmware::S_OK || discovery::HrCheck(r, QStringLiteral("Job.get_done")) ==
                                          discovery::HrAnswer::Continue;
    };
    const auto deadline = std::chrono::steady_clock::now() + StoreDeadline;
    // Poll every 50 ms, repainting the progress; the form takes no input meanwhile.
    while (askDone() && done == firmware::kRunning && std::chrono::steady_clock::now() < deadline) {
        double percent = 0;
        const firmware::HRESULT r = job.get_percent(&percent);
        if (r == firmware::S_OK && std::isfinite(percent)) {
            SetPanel2(StoreProgressText(percent));
            ProgressBar->setValue(static_cast<int>(std::clamp(percent, 0.0, 100.0)));
        } else if (r != firmware::S_OK &&
                   discovery::HrCheck(r, QStringLiteral("Job.get_percent")) == discovery::HrAnswer::Terminate) {
            break;
        }
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (done == firmware::kRunning)
        job.cancel();   // past its deadline: a failed store
    ProgressBar->setValue(100);
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    SetPanel2(done == firmware::kSucceeded ? QStringLiteral("Settings saved...") : QStringLiteral("Saved failed..."));
    ProgressBar->setValue(0);
}

// ---- settings files ------------------------------------------------------------------

std::optional<QByteArray> TKimbrelCtlFormBase::SettingsBytes(KimbrelFile::Section* failed) {
    using KimbrelFile::Section;
    // What the unit holds for each control (what the user set, once taken).
    TKimbrelSettings s;
    s.general.InLink1 = isOn(cbInLink[0]);
    s.general.InLink2 = isOn(cbInLink[1]);
    s.general.OutLink1 = isOn(cbOutLink[0]);
    s.general.OutLink2 = isOn(cbOutLink[1]);
    if (!DemoMode) {
        int32_t g[3];
        if (Device->GetGeneralData(g) != 0) {
            *failed = Section::General;
            return std::nullopt;
        }
        // What the words stand for, as values that give the same words again
        // (a Load of the file writes the unit's own words). The level counts
        // by its magnitude, as the tone dialog shows it, within the dialog's
        // range, which is what Load takes.
        s.general.SineFreq = KimbrelWords::Exact(KimbrelWords::SineOmega, g[1], UNCRUNCH_SineWaveGenerator(1, g[1]));
        const int32_t level = g[2] == INT32_MIN ? INT32_MIN : -std::abs(g[2]);
        s.general.SineGain =
            KimbrelWords::Exact(KimbrelWords::SineGain, level, SineLevelOfWord(g[2]), TToneForm::kLevelFloor, 20.0);
    }
    for (int c = 0; c < 4; ++c) {
        if (PoE) {
            GetLocalInputControlData(&s.inputs[c], c);
            GetLocalOutputControlData(&s.outputs[c], c);
        } else {
            GetLocalControlData(&s.channels[c], c);
        }
    }
    for (int i = 0; i < kMatrixInputs; ++i)
        for (int o = 0; o < kMatrixOutputs; ++o) {
            s.levels[i * kMatrixOutputs + o] = static_cast<int32_t>(std::trunc(val(ckMatrix[i][o])));
            if (DemoMode)
                s.sends[o * kMatrixInputs + i] = CalculateMatrixValue(i, o);
        }
    if (!DemoMode)
        for (int g = 0; g < 4; ++g)
            if (Device->GetCrosspointGroup(s.sends + 39 * g, g, true) != 0) {
                *failed = Section::DspValue;
                return std::nullopt;
            }
    for (int i = 0; i < kMatrixInputs; ++i) {
        s.faders[i] = static_cast<int32_t>(std::trunc(val(fdrMatrixIn[i])));
        s.buttons[i] = isOn(cbtnMatrixInMute[i]);
        s.buttons[13 + i] = isOn(cbtnMatrixInSolo[i]);
        s.buttons[26 + i] = isOn(cbtnMatrixInInvert[i]);
    }
    for (int o = 0; o < kMatrixOutputs; ++o) {
        s.faders[kMatrixInputs + o] = static_cast<int32_t>(std::trunc(val(fdrMatrixOut[o])));
        s.buttons[39 + o] = isOn(cbtnMatrixOutMute[o]);
        s.buttons[51 + o] = isOn(cbtnMatrixOutInvert[o]);
    }
    return KimbrelFile::Encode(PoE, s);
}

QString TKimbrelCtlFormBase::ApplySettings(const QByteArray& file) {
    using KimbrelFile::Section;
    KimbrelFile::Decoded d = KimbrelFile::Decode(PoE, file);
    if (!d.headerOk)
        return QStringLiteral("File does not match device");
    // The whole file is checked before anything of it is shown or sent.
    if (d.failed)
        return KimbrelFile::LoadErrorText(d.failedSection);
    const TKimbrelSettings& s = d.settings;
    // Part by part in file order: each part's controls are set from the file,
    // then the unit is written; a part counts as the unit's once it took all
    // of it. The first part it does not take is left unread and ends the load.
    PanelFiles::LoadSteps steps(this);
    std::optional<Section> failedAt;
    auto step = [&](Section sec, const QString& name, std::vector<TReadSection*> sections,
                    const std::function<void()>& show, const std::function<int()>& send) {
        if (!steps.Step(name, sections, show, send) && !failedAt)
            failedAt = sec;
    };
    // The matrix parts (levels, words, faders, buttons) make the unit's send
    // words only together. Once the unit took one of them, or may have, a
    // later part it did not take leaves its words made from a matrix no
    // control shows: they are written again from the controls once the
    // matrix is read. Only a first part refused whole left the unit as it
    // was (its words perhaps a file's, which nothing may overwrite).
    bool matrixTaken = false;
    auto matrixStep = [&](Section sec, const QString& name, std::vector<TReadSection*> sections,
                          const std::function<void()>& show, const std::function<int()>& send) {
        std::optional<int> result;
        step(sec, name, sections, show, [&] {
            result = send();
            return *result;
        });
        if (!result)
            return;   // not sent: demo mode, or an earlier part ended the load
        if (*result == 0) {
            matrixTaken = true;
            return;
        }
        if (matrixTaken || Unanswered(*result) || *result == kTakenInPart)
            ReadBack().Rewrite(matrixSections(), QStringLiteral("Crosspoint words"), [this] { return writeSends(); });
    };
    auto channel = [](const char* prefix, int c) { return QLatin1String(prefix) + num(c + 1); };
    for (Section sec : d.sections) {
        switch (sec) {
        case Section::Control:
            break;
        case Section::General:
            step(sec, QStringLiteral("Links and sine"), {sections_.general},
                 [&] {
                     tickQuietly(cbInLink[0], s.general.InLink1);
                     tickQuietly(cbInLink[1], s.general.InLink2);
                     tickQuietly(cbOutLink[0], s.general.OutLink1);
                     tickQuietly(cbOutLink[1], s.general.OutLink2);
                 },
                 [&] { return Device->SetGeneralData(s.general); });
            break;
        case Section::LocalInput:
            for (int c = 0; c < 4; ++c)
                step(sec, channel("Input CH ", c), {sections_.inputs[c]},
                     [&] { SetLocalInputControlData(&s.inputs[c], c); },
                     [&] { return PoEDevice->SetLocalInputChannelData(s.inputs[c], c); });
            break;
        case Section::LocalOutput:
            for (int c = 0; c < 4; ++c)
                step(sec, channel("Output CH ", c), {sections_.outputs[c]},
                     [&] { SetLocalOutputControlData(&s.outputs[c], c); },
                     [&] { return PoEDevice->SetLocalOutputChannelData(s.outputs[c], c); });
            break;
        case Section::LocalChannel:
            for (int c = 0; c < 4; ++c)
                step(sec, channel("CH ", c), {sections_.inputs[c]},
                     [&] { SetLocalControlData(&s.channels[c], c, true); },
                     [&] { return KimDevice->SetLocalChannelData(s.channels[c], c, true, 0); });
            break;
        case Section::Crosspoint:
            // Group g is outputs 3g to 3g+2 of every input, one request each.
            for (int g = 0; g < 4; ++g)
                matrixStep(sec, QStringLiteral("Crosspoint group %1").arg(g + 1), {sections_.crosspoints[g]},
                           [&] {
                               for (int i = 0; i < kMatrixInputs; ++i)
                                   for (int o = 3 * g; o < 3 * g + 3; ++o)
                                       PanelKit::SetKnob(ckMatrix[i][o], s.levels[i * kMatrixOutputs + o]);
                               showSelectedCrosspoint();
                           },
                           [&] { return Device->SetCrosspointGroup(s.levels, g, false); });
            break;
        case Section::DspValue:
            // The file's words as they are; no control shows them.
            matrixStep(sec, QStringLiteral("Crosspoint words"), {}, [] {}, [&] {
                std::vector<std::function<int()>> groups;
                for (int g = 0; g < 4; ++g)
                    groups.push_back([&, g] { return Device->SetCrosspointGroup(s.sends, g, true); });
                return PanelFiles::InTurn(groups);
            });
            break;
        case Section::Fader:
            matrixStep(sec, QStringLiteral("Matrix faders"), {sections_.faders},
                       [&] {
                           for (int i = 0; i < kMatrixInputs; ++i)
                               PanelKit::SetFader(fdrMatrixIn[i], s.faders[i]);
                           for (int o = 0; o < kMatrixOutputs; ++o)
                               PanelKit::SetFader(fdrMatrixOut[o], s.faders[kMatrixInputs + o]);
                       },
                       [&] { return Device->SetMatrixFaderData(s.faders); });
            break;
        case Section::Button:
            matrixStep(sec, QStringLiteral("Matrix buttons"), {sections_.buttons},
                       [&] {
                           for (int i = 0; i < kMatrixInputs; ++i) {
                               showActive(cbtnMatrixInMute[i], s.buttons[i]);
                               showActive(cbtnMatrixInSolo[i], s.buttons[13 + i]);
                               showActive(cbtnMatrixInInvert[i], s.buttons[26 + i]);
                           }
                           for (int o = 0; o < kMatrixOutputs; ++o) {
                               showActive(cbtnMatrixOutMute[o], s.buttons[39 + o]);
                               showActive(cbtnMatrixOutInvert[o], s.buttons[51 + o]);
                           }
                       },
                       [&] { return Device->SetMatrixButtonData(s.buttons); });
            break;
        }
    }
    // A matrix part left unread holds the rest of the matrix; the value box
    // shows what its knob now holds.
    holdMatrix();
    showSelectedCrosspoint();
    if (!failedAt)
        return QString();
    return steps.Outcome(KimbrelFile::LoadErrorText(*failedAt));
}

std::vector<TReadSection*> TKimbrelCtlFormBase::sectionsOf(KimbrelFile::Section sec) const {
    using KimbrelFile::Section;
    switch (sec) {
    case Section::General: return {sections_.general};
    case Section::LocalInput:
    case Section::LocalChannel: return {sections_.inputs.begin(), sections_.inputs.end()};
    case Section::LocalOutput: return {sections_.outputs.begin(), sections_.outputs.end()};
    case Section::Crosspoint: return {sections_.crosspoints.begin(), sections_.crosspoints.end()};
    case Section::Fader: return {sections_.faders};
    case Section::Button: return {sections_.buttons};
    case Section::Control:
    case Section::DspValue: break;   // the DSP values are read when saving
    }
    return {};
}

PanelFiles::Flow TKimbrelCtlFormBase::fileFlow() {
    using KimbrelFile::Section;
    PanelFiles::Flow f;
    f.family = PoE ? QStringLiteral("Kimbrel 4 I/O PoE") : QStringLiteral("Kimbrel 4 I/O");
    f.saveName = PoE ? QStringLiteral("KimbrelPoE4IO") : QStringLiteral("Kimbrel4IO");
    f.size = static_cast<qint64>(KimbrelFile::FileSize(PoE));
    const std::vector<Section> order = KimbrelFile::Sections(PoE);
    // The crosspoint words a rewrite waits for belong to the DSP value
    // section: the levels, faders and buttons were read all the same.
    const std::vector<TReadSection*> matrix = matrixSections();
    const auto readButTheWords = [this](const std::vector<TReadSection*>& read) {
        return std::all_of(read.begin(), read.end(), [this](const TReadSection* s) {
            return s->Read() || (ReadBack().RewriteWaits(s) && s->Filled() && s->Lost().empty());
        });
    };
    for (Section sec : order)
    {
        PanelFiles::Section section{KimbrelFile::SaveErrorText(sec)};
        const std::vector<TReadSection*> read = sectionsOf(sec);
        if (sec == Section::DspValue) {
            section.rewriting = [this, matrix] {
                return std::any_of(matrix.begin(), matrix.end(),
                                   [this](const TReadSection* s) { return ReadBack().RewriteWaits(s); });
            };
            section.filled = [rewriting = section.rewriting] { return !rewriting(); };
        }
        else if (std::find_first_of(read.begin(), read.end(), matrix.begin(), matrix.end()) != read.end())
            section.filled = [read, readButTheWords] { return readButTheWords(read); };
        else if (!read.empty())
            section.filled = [read] { return TReadBack::AllRead(read); };
        f.sections.push_back(section);
    }
    auto index = [order](Section sec) {
        return static_cast<int>(std::find(order.begin(), order.end(), sec) - order.begin());
    };
    f.gather = [this, index] {
        Section failed = Section::Control;
        PanelFiles::Gathered g;
        g.bytes = SettingsBytes(&failed);
        g.failed = index(failed);
        return g;
    };
    f.check = [this, index](const QByteArray& bytes) {
        return PanelFiles::Checked([&] {
            const KimbrelFile::Decoded d = KimbrelFile::Decode(PoE, bytes);
            if (!d.headerOk)
                return std::optional<int>(0);
            return d.failed ? std::optional<int>(index(d.failedSection)) : std::nullopt;
        });
    };
    f.loadRefused = [this](const QByteArray& file) {
        const KimbrelFile::Decoded d = KimbrelFile::Decode(PoE, file);
        return d.headerOk ? KimbrelFile::LoadErrorText(d.failedSection) : QStringLiteral("File does not match device");
    };
    f.apply = [this](const QByteArray& file) -> std::optional<QString> {
        const QString error = ApplySettings(file);
        return error.isEmpty() ? std::nullopt : std::optional<QString>(error);
    };
    f.freezeAfterSave = QStringLiteral("Do you wish to freeze this devices setup so it powers up\nwith the same "
                                       "configuration just saved?");
    f.freezeAfterLoad = QStringLiteral("Configuration loaded.\n\nDo you wish to freeze this setup so this device "
                                       "powers up\nwith this new configuration?");
    f.store = [this] { storeInUnit(); };
    return f;
}

void TKimbrelCtlFormBase::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TKimbrelCtlFormBase::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }
