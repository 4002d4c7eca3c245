// The Sollux form's records and files: the controls to and from the file's
// records, Save and Load, and the unit's presets.
#include "SolluxCtl.h"

#include "Solluxdevice.h"
#include "Solluxloadsave.h"
#include "TLabeledKnob.h"
#include "platform/dialogs/dialogs.h"

#include <QTimer>

#include <climits>
#include <cmath>
#include <limits>

using namespace sollux;

// ---- settings records --------------------------------------------------------

void TSolluxCtlForm::SetInputControlData(const TInputChannelData* rec, int s) { strips_.SetInput(s, *rec); }
// A file holds what the unit holds where a control shows it unmoved: the
// value it gave, not the control's rounding of it.
void TSolluxCtlForm::GetInputControlData(TInputChannelData* rec, int s) const {
    using PanelKit::Value;
    rec->Gain = Value(fdrInGain[s]);
    rec->HighPassBypass = Value(cbtn_InHighPassBypass[s]) ? 1 : 0;
    rec->HighPassFreq = Value(clk_InHighPassFreq[s]);
    // A code no item names stays in the record: the save refuses it by name.
    rec->AutoMixerMode = Value(rgAutoMixerMode[s]);
    rec->NOMSend = Value(rgNOMSend[s]);
    rec->LowShelfGain = Value(clkInLowShelf[s]);
    rec->LowShelfFreq = 100.0;
    rec->HighShelfGain = Value(clkInHighShelf[s]);
    rec->HighShelfFreq = 1000.0;
}

void TSolluxCtlForm::SetOutputControlData(const TOutputChannelData* rec, int o) { strips_.SetOutput(o, *rec); }
void TSolluxCtlForm::GetOutputControlData(TOutputChannelData* rec, int o) const {
    using PanelKit::Value;
    for (int b = 0; b < 2; ++b) {
        rec->ParaGain[b] = Value(cklOutParaGain[o][b]);
        rec->ParaQ[b] = Value(cklOutParaQ[o][b]);
        rec->ParaFreq[b] = Value(cklOutParaFreq[o][b]);
    }
    rec->LimiterBypass = Value(cbtnOutLimiterBypass[o]) ? 1 : 0;
    rec->LimiterThreshold = Value(cklOutLimitThresh[o]);
    rec->LimiterAttack = Value(cklOutLimitAttack[o]);
    rec->LimiterRelease = Value(cklOutLimitRelease[o]);
    rec->OutputGain = Value(fdrOutGain[o]);
}

void TSolluxCtlForm::SetArmControlData(const TArmIOData* rec) {
    // Set from here the groups raise no event: nothing is sent per group.
    for (int k = 0; k < 2; ++k) {
        PanelKit::SetRadio(rgMicGain[k], static_cast<int>(std::trunc(rec->MicGain[k])));
        PanelKit::SetRadio(rgLineGain[k], static_cast<int>(std::trunc(rec->LineGain[k])));
        PanelKit::SetRadio(rgPwr[k], rec->PhantomPower[k]);
        PanelKit::SetRadio(rgOutBoost[k], rec->OutputBoost[k]);
    }
}

void TSolluxCtlForm::GetArmControlData(TArmIOData* rec) const {
    for (int k = 0; k < 2; ++k) {
        rec->MicGain[k] = PanelKit::Value(rgMicGain[k]);
        rec->LineGain[k] = PanelKit::Value(rgLineGain[k]);
        rec->PhantomPower[k] = PanelKit::Value(rgPwr[k]);
        rec->OutputBoost[k] = PanelKit::Value(rgOutBoost[k]);
    }
}

void TSolluxCtlForm::SetMixerControlData(const int32_t* w) {
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 18; ++i)
            PanelKit::SetKnob(ck_Crosspoint[i][o], StripRecords::CrosspointDb(w[o * 18 + i]));
}

// ---- settings files and presets ----------------------------------------------

std::optional<QByteArray> TSolluxCtlForm::settingsFile() {
    TSolluxSettings s;
    for (int c = 0; c < 18; ++c)
        GetInputControlData(&s.inputs[c], c);
    for (int o = 0; o < 6; ++o)
        GetOutputControlData(&s.outputs[o], o);
    GetArmControlData(&s.arm);
    if (DemoMode) {
        for (int o = 0; o < 6; ++o)
            for (int i = 0; i < 18; ++i) {
                s.crosspoints[o * 18 + i] = StripRecords::DemoCrosspointWord(ck_Crosspoint[i][o]->GetKnobPosition());
            }
    } else {
        for (int g = 0; g < 3; ++g)
            if (Terminated() || !Device || Device->GetCrosspointData(g, s.crosspoints.data() + 36 * g) != 0)
                return std::nullopt;   // the crosspoint section
    }
    return SolluxFile::Encode(s);
}

bool TSolluxCtlForm::presetCommand(int preset, int command) {
    const bool load = command == 1;
    int32_t status = 0;
    if (Device->GetPresetStatus(&status) != 0) {
        WarningMsg(load ? QStringLiteral("Unable to retrieve Preset status")
                        : QStringLiteral("Uanble to retrieve Preset status"));
        return false;
    }
    if (status != 0) {
        WarningMsg(QStringLiteral("Previous load/save not yet complete"));
        return false;
    }
    if (Device->SetPreset(preset, command) != 0) {
        WarningMsg(load ? QStringLiteral("Unable to Load Preset") : QStringLiteral("Unable to save Preset"));
        return false;
    }
    SetPanel2(QString());
    TSolluxLoadSaveSel wait(this, DemoMode != 0, [this](int32_t* st) { return Device->GetPresetStatus(st); });
    if (ConfigurePresetWait)
        ConfigurePresetWait(wait);
    if (load)
        wait.MakeLoadingWait();
    else
        wait.MakeSavingWait();
    const int r = wait.exec();
    if (r == TSolluxLoadSaveSel::kGaveUp) {
        const QString failed = QStringLiteral("Unable to retrieve Preset status");
        if (!load) {
            WarningMsg(failed);
            return false;
        }
        // A recall whose end was not seen may have changed anything: the
        // panel reads the unit again once the host processor reports it
        // done (a wait that ran to its deadline no longer refuses anything
        // meanwhile).
        watchRecall(wait.Started() + wait.Deadline, std::numeric_limits<int>::max());
        WarningMsg(failed + QStringLiteral("\n\nThe panel reads the unit again once its host processor reports the "
                                           "preset loaded."));
        return false;
    }
    if (r == TSolluxLoadSaveSel::kCancel && load) {
        // Cancel ends the wait, not the recall: until the unit is done
        // nothing shown is what it holds. It is read again then; the
        // refusals meanwhile end where the wait would have given up.
        watchRecall(wait.Started() + wait.Deadline, wait.MaxFailedReads);
        return false;
    }
    return r == TSolluxLoadSaveSel::kFile;
}

bool TSolluxCtlForm::WatchingRecall() const { return recallUnseen_; }

namespace {
const QString kRecallNotSeen =
    QStringLiteral("Preset load: its end not seen yet; the unit is read again once its host processor reports it done");
}  // namespace

void TSolluxCtlForm::watchRecall(std::chrono::steady_clock::time_point deadline, int maxFailed) {
    if (!recallWatch_) {
        recallWatch_ = new QTimer(this);
        recallWatch_->setObjectName(QStringLiteral("RecallWatch"));
        recallWatch_->setSingleShot(true);
        connect(recallWatch_, &QTimer::timeout, this, &TSolluxCtlForm::recallGaveUp);
    }
    recallUnseen_ = recalling_ = true;
    recallFailures_ = 0;
    recallMaxFailed_ = maxFailed;
    // Every section waits; the recall's own reader reads its status (off
    // the window's thread, as the kit reads again) and holds the others
    // until the host processor reports it done.
    ReadBack().UnreadAll(true);
    keepHostAddress();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return recallGaveUp();
    recallWatch_->start(static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
}

void TSolluxCtlForm::keepHostAddress() {
    // A recall does not move the host processor: an address known stays so.
    if (!DemoMode && Device && !hostPending())
        ReadBack().Fill(sections_.address, [] {});
}

void TSolluxCtlForm::recallGaveUp() {
    // Where the wait would have given up, the refusals end, and panel 2
    // says why nothing is read yet; the recall's end is still watched.
    if (!recalling_)
        return;
    recalling_ = false;
    if (recallWatch_)
        recallWatch_->stop();
    ShowLoss(kRecallNotSeen);
}

void TSolluxCtlForm::recallEnded() {
    recallUnseen_ = recalling_ = false;
    if (recallWatch_)
        recallWatch_->stop();
    // Whatever was set meanwhile (a file loaded after the refusals ended),
    // the recall may have written over it: the whole unit is read again,
    // by the kit, off the window's thread.
    TReadBack& rb = ReadBack();
    rb.UnreadAll(true);
    rb.Fill(sections_.recall, [] {});
    keepHostAddress();
    if (StatusPanel2 && StatusPanel2->Text() == kRecallNotSeen)
        SetPanel2(QString());
}

bool TSolluxCtlForm::refusedWhileRecalling() {
    // As a preset command is: what the recall still writes would overwrite
    // a load or a room setup, and a file would hold what it has not yet
    // written.
    if (!recalling_)
        return false;
    WarningMsg(QStringLiteral("Previous load/save not yet complete"));
    return true;
}

QString TSolluxCtlForm::SaveRefusal() const {
    const QString armText = SolluxFile::SaveErrorText(SolluxFile::Section::Arm) + QStringLiteral("\n\n");
    if (DemoMode)
        return {};
    if (hostRefused())
        return armText + QStringLiteral("the host processor, which keeps the analog input and output settings, is not used");
    if (hostPending())
        return armText + QStringLiteral("the address of the host processor, which keeps the analog input and output "
                                        "settings, could not be read yet");
    if (hostSilent_)
        return armText +
               QStringLiteral("the host processor, which keeps the analog input and output settings, does not answer");
    // A gain code no item names cannot be written as the unit holds it.
    if (sections_.arm->Read())
        if (const std::optional<int32_t> w = unitArmWord())
            for (int k = 0; k < 2; ++k)
                if (sections_.arm->Beyond().count(rgLineGain[k]))
                    return armText + QStringLiteral("the gain code 0x%1 of analog input %2 names no setting a file can hold")
                                         .arg((*w >> (8 * k)) & 0x3F, 2, 16, QLatin1Char('0'))
                                         .arg(k + 1);
    return {};
}

PanelFiles::Flow TSolluxCtlForm::fileFlow() {
    using SolluxFile::Section;
    PanelFiles::Flow f;
    f.family = f.saveName = QStringLiteral("Sollux");
    f.size = SolluxFile::kSize;
    f.sections = TStripPanel::FileSections(
        [this] { return TReadBack::AllRead({sections_.inputs.begin(), sections_.inputs.end()}); },
        [this] { return TReadBack::AllRead({sections_.outputs.begin(), sections_.outputs.end()}); },
        [this] { return sections_.arm->Read(); });
    f.gather = [this] { return PanelFiles::Gathered{settingsFile(), static_cast<int>(Section::Crosspoints)}; };
    // The file's refusal, if any; *D what the decoder made of it.
    auto checked = [](const QByteArray& bytes, SolluxFile::Decoded* d) {
        return PanelFiles::Checked([&] {
            *d = SolluxFile::Decode(bytes);
            return d->settings ? std::nullopt : std::optional<int>(static_cast<int>(d->failed));
        });
    };
    f.check = [checked](const QByteArray& bytes) {
        SolluxFile::Decoded d;
        return checked(bytes, &d);
    };
    f.fieldName = [](std::size_t off) { return SolluxFile::FieldAt(off); };
    // A refused file names what its load would have got wrong, as Save does.
    f.loadRefused = [checked](const QByteArray& file) {
        SolluxFile::Decoded d;
        const std::optional<PanelFiles::Refusal> r = checked(file, &d);
        QString text = SolluxFile::LoadErrorText(d.failed);
        const QString field = r && !r->value.isEmpty() ? SolluxFile::FieldAt(r->offset) : QString();
        if (!d.why.isEmpty())
            text += QStringLiteral("\n\n") + d.why;
        else if (!field.isEmpty())
            text += QStringLiteral("\n\n%1 is %2").arg(field, r->value);
        return text;
    };
    f.apply = [this](const QByteArray& file) -> std::optional<QString> {
        // Everything is checked before anything is shown or sent.
        const SolluxFile::Decoded d = SolluxFile::Decode(file);
        if (!d.settings)
            return SolluxFile::LoadErrorText(d.failed);
        return applySettings(*d.settings);
    };
    // The selection window first; a preset goes to or comes from the unit.
    auto select = [this](bool load) {
        // Without the host processor neither a file nor a preset can be
        // saved: said before anything is chosen.
        if (!load && hostOff()) {
            WarningMsg(SaveRefusal());
            return false;
        }
        int choice = 0, preset = -1;
        {
            // Presets live in the host processor.
            TSolluxLoadSaveSel sel(this, DemoMode != 0 || hostOff());
            choice = sel.exec();
            preset = sel.SelectedPreset;
        }
        if (choice == TSolluxLoadSaveSel::kPreset && !DemoMode && !Terminated() && Device) {
            if (presetCommand(preset, load ? 1 : 2) && load)
                GetCurrentSettings();
        }
        // What no file can hold is said before a name is asked for.
        if (!load && choice == TSolluxLoadSaveSel::kFile) {
            const QString refusal = SaveRefusal();
            if (!refusal.isEmpty()) {
                WarningMsg(refusal);
                return false;
            }
        }
        return choice == TSolluxLoadSaveSel::kFile;
    };
    f.beforeSave = [select] { return select(false); };
    f.beforeLoad = [select] { return select(true); };
    // Only the meters rest while a file loads: the wall-control display keeps running.
    f.loadPausesMetersOnly = true;
    return f;
}

// Meters and wall controls rest while the settings are read.
void TSolluxCtlForm::btn_SaveFileClick() {
    if (refusedWhileRecalling())
        return;
    PanelFiles::Save(this, fileFlow());
}

std::optional<QString> TSolluxCtlForm::applySettings(const TSolluxSettings& s) {
    using SolluxFile::Section;
    // Part by part in file order: each shown, then sent, and counted as the
    // unit's only once the unit took all of it.
    PanelFiles::LoadSteps steps(this);
    auto send = [this] { return !DemoMode && !Terminated() && Device; };
    std::optional<Section> failed;
    auto step = [&](Section sec, TReadSection* section, const std::function<void()>& show,
                    const std::function<int()>& write) {
        if (!steps.Step(section->Name(), {section}, show, [&] { return send() ? write() : 0; }) && !failed)
            failed = sec;
    };
    for (int c = 0; c < 18; ++c)
        step(Section::Inputs, sections_.inputs[c], [&] { SetInputControlData(&s.inputs[c], c); },
             [&] { return Device->SetInputChannelData(s.inputs[c], c); });
    for (int o = 0; o < 6; ++o)
        step(Section::Outputs, sections_.outputs[o], [&] { SetOutputControlData(&s.outputs[o], o); },
             [&] { return Device->SetOutputChannelData(s.outputs[o], o); });
    // Without the host processor the analog I/O record cannot reach the
    // unit: its controls stay as they are, and the crosspoints still go.
    const bool arm = !hostOff();
    if (!arm) {
        steps.Skip(sections_.arm->Name());
    } else {
        step(Section::Arm, sections_.arm, [&] { SetArmControlData(&s.arm); },
             [&] {
                 int mic[2], line[2], phantom[2], boost[2];
                 for (int k = 0; k < 2; ++k) {
                     mic[k] = static_cast<int>(std::trunc(s.arm.MicGain[k]));
                     line[k] = static_cast<int>(std::trunc(s.arm.LineGain[k]));
                     phantom[k] = s.arm.PhantomPower[k];
                     boost[k] = s.arm.OutputBoost[k];
                 }
                 // Bits no group stands for stay as the unit has them.
                 const std::optional<int32_t> unit = unitArmWord();
                 const int32_t word = AudioGainWord(mic, line, phantom, boost) | (unit ? *unit & ~kArmGroupBits : 0);
                 const int r = Device->SetAudioGain(word);
                 if (r == 0)
                     armWord_ = word;
                 return r;
             });
    }
    for (int g = 0; g < 3; ++g)
        step(Section::Crosspoints, sections_.mixer[g],
             [&] {
                 for (int k = 0; k < 2; ++k)
                     for (int i = 0; i < 18; ++i)
                         PanelKit::SetKnob(ck_Crosspoint[i][2 * g + k],
                                           StripRecords::CrosspointDb(s.crosspoints[(2 * g + k) * 18 + i]));
             },
             [&] { return Device->SetCrosspointData(s.crosspoints.data(), g); });
    if (failed)
        return steps.Outcome(SolluxFile::LoadErrorText(*failed));
    if (!arm)
        return steps.Outcome(SolluxFile::LoadErrorText(Section::Arm) +
                             QStringLiteral("\n\nThe DSP settings were loaded; the analog input and output settings "
                                            "were not: the host processor, which keeps them, %1.")
                                 .arg(hostPending() ? QStringLiteral("is not known yet (its address could not be read)")
                                      : hostSilent_ ? QStringLiteral("does not answer")
                                                    : QStringLiteral("is not used")));
    return std::nullopt;
}

void TSolluxCtlForm::btn_LoadFileClick() {
    if (refusedWhileRecalling())
        return;
    PanelFiles::Load(this, fileFlow());
}
