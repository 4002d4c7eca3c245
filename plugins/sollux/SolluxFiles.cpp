// The Sollux form's records and files: the controls to and from the file's
// records, Save and Load, and the unit's presets.
#include "SolluxCtl.h"

#include "Solluxdevice.h"
#include "Solluxloadsave.h"
#include "TLabeledKnob.h"
#include "platform/dialogs/dialogs.h"

using namespace sollux;

// ---- settings records --------------------------------------------------------

void TSolluxCtlForm::SetInputControlData(const TInputChannelData* rec, int s) { strips_.SetInput(s, *rec); }
void TSolluxCtlForm::GetInputControlData(TInputChannelData* rec, int s) const { strips_.GetInput(s, rec); }
void TSolluxCtlForm::SetOutputControlData(const TOutputChannelData* rec, int o) { strips_.SetOutput(o, *rec); }
void TSolluxCtlForm::GetOutputControlData(TOutputChannelData* rec, int o) const { strips_.GetOutput(o, rec); }

void TSolluxCtlForm::SetArmControlData(const TArmIOData* rec) {
    // Set from here the groups raise no event: nothing is sent per group.
    for (int k = 0; k < 2; ++k) {
        rgMicGain[k]->SetItemIndex(static_cast<int>(std::trunc(rec->MicGain[k])));
        rgLineGain[k]->SetItemIndex(static_cast<int>(std::trunc(rec->LineGain[k])));
        rgPwr[k]->SetItemIndex(rec->PhantomPower[k]);
        rgOutBoost[k]->SetItemIndex(rec->OutputBoost[k]);
    }
}

void TSolluxCtlForm::GetArmControlData(TArmIOData* rec) const {
    for (int k = 0; k < 2; ++k) {
        rec->MicGain[k] = rgMicGain[k]->ItemIndex();
        rec->LineGain[k] = rgLineGain[k]->ItemIndex();
        rec->PhantomPower[k] = rgPwr[k]->ItemIndex();
        rec->OutputBoost[k] = rgOutBoost[k]->ItemIndex();
    }
}

void TSolluxCtlForm::SetMixerControlData(const int32_t* w) {
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 18; ++i)
            ck_Crosspoint[i][o]->SetKnobPosition(StripRecords::CrosspointDb(w[o * 18 + i]));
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
        WarningMsg(QStringLiteral("Unable to retrieve Preset status"));
        // A recall whose end was never seen may have changed anything.
        if (load) {
            ReadBack().Begin();
            ReadBack().End();
        }
        return false;
    }
    return r == TSolluxLoadSaveSel::kFile;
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
    f.check = [](const QByteArray& bytes) {
        return PanelFiles::Checked([&] {
            const SolluxFile::Decoded d = SolluxFile::Decode(bytes);
            return d.settings ? std::nullopt : std::optional<int>(static_cast<int>(d.failed));
        });
    };
    f.fieldName = [](std::size_t off) { return ChannelRecords::InputFieldAt(off, 45, 18, 2); };
    f.loadRefused = [](const QByteArray& file) { return SolluxFile::LoadErrorText(SolluxFile::Decode(file).failed); };
    f.apply = [this](const QByteArray& file) -> std::optional<QString> {
        // Everything is checked before anything is shown or sent.
        const SolluxFile::Decoded d = SolluxFile::Decode(file);
        if (!d.settings)
            return SolluxFile::LoadErrorText(d.failed);
        applySettings(*d.settings);
        return std::nullopt;
    };
    // The selection window first; a preset goes to or comes from the unit.
    auto select = [this](bool load) {
        int choice = 0, preset = -1;
        {
            // Presets live in the host processor.
            TSolluxLoadSaveSel sel(this, DemoMode != 0 || hostRefused());
            choice = sel.exec();
            preset = sel.SelectedPreset;
        }
        if (choice == TSolluxLoadSaveSel::kPreset && !DemoMode && !Terminated() && Device) {
            if (presetCommand(preset, load ? 1 : 2) && load) {
                GetCurrentSettings();
                GetCrosspointSetup();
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
void TSolluxCtlForm::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TSolluxCtlForm::applySettings(const TSolluxSettings& s) {
    using SolluxFile::Section;
    auto failed = [this](Section sec) { WarningMsg(SolluxFile::LoadErrorText(sec)); };
    auto send = [this] { return !DemoMode && !Terminated() && Device; };
    for (int c = 0; c < 18; ++c) {
        SetInputControlData(&s.inputs[c], c);
        if (send() && Device->SetInputChannelData(s.inputs[c], c) != 0)
            return failed(Section::Inputs);
    }
    ReadBack().Loaded({sections_.inputs.begin(), sections_.inputs.end()});
    for (int o = 0; o < 6; ++o) {
        SetOutputControlData(&s.outputs[o], o);
        if (send() && Device->SetOutputChannelData(s.outputs[o], o) != 0)
            return failed(Section::Outputs);
    }
    ReadBack().Loaded({sections_.outputs.begin(), sections_.outputs.end()});
    // Without the host processor the analog I/O record cannot reach the
    // unit: its controls stay as they are, the crosspoints still go, and the
    // record's failure is told last.
    const bool arm = !hostRefused();
    if (arm) {
        SetArmControlData(&s.arm);
        ReadBack().Loaded({sections_.arm});
        if (send() && Device->SetAudioGain(BuildAudioGainValue()) != 0)
            return failed(Section::Arm);
    }
    SetMixerControlData(s.crosspoints.data());
    ReadBack().Loaded({sections_.mixer.begin(), sections_.mixer.end()});
    for (int g = 0; g < 3; ++g)
        if (send() && Device->SetCrosspointData(s.crosspoints.data(), g) != 0)
            return failed(Section::Crosspoints);
    if (!arm)
        failed(Section::Arm);
}

void TSolluxCtlForm::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }
