// The Sollux form's read-back: the demo values, then the unit's strips,
// analog I/O, versions and crosspoints, each in its section.
#include "SolluxCtl.h"

#include "Solluxdevice.h"
#include "TLabeledKnob.h"

#include <QLabel>

// ---- reading the unit --------------------------------------------------------

void TSolluxCtlForm::applyDemoValues() {
    lbl_ProcessorVer->setText(QStringLiteral("V--.--"));
    lbl_CobraNetVer->setText(QStringLiteral("V--.--"));
    for (int k = 0; k < 2; ++k) {
        rgMicGain[k]->SetItemIndex(-1);
        rgLineGain[k]->SetItemIndex(0);
        rgPwr[k]->SetItemIndex(0);
        rgOutBoost[k]->SetItemIndex(0);
    }
    strips_.ShowDemoValues();
}

void TSolluxCtlForm::GetCurrentSettings() {
    // Every read-back starts from nothing read: after a preset recall what a
    // read does not fill again is no longer what the unit holds.
    TReadBack& rb = ReadBack();
    rb.Begin();
    if (DemoMode) {
        applyDemoValues();
        btn_WP4RefreshClick();
        return;
    }
    // Once the panel is ending, nothing more is read.
    if (Terminated() || !Device)
        return;
    const QString failed = QStringLiteral("errorStatus:%1 in GetCurrentSettings.");
    // 1. Versions.
    int32_t v[4] = {0, 0, 0, 0};
    const QString versionFailed = QStringLiteral("errorStatus:%1 in GetCurrentSettings");
    const bool host = !hostRefused();
    const bool versions =
        rb.Ok(host ? Device->GetVersionData(v) : Device->GetCobraNetVersion(v + 2), versionFailed);
    TStripPanel::ShowVersions(lbl_ProcessorVer, lbl_CobraNetVer, versions ? v : nullptr, QStringLiteral("V "));
    if (!host)
        lbl_ProcessorVer->setText(QStringLiteral("V x.x"));
    // 2. Analog I/O word (the groups raise no event when set from here).
    int32_t word = 0;
    if (host && rb.Go() && rb.Ok(Device->GetAudioGain(&word), failed)) {
        armWord_ = word;
        rb.Fill(sections_.arm, [&] {
            for (int k = 0; k < 2; ++k) {
                const int code = (word >> (8 * k)) & 0x3F;
                const GainItem g = DecodeGainCode(code);
                PanelKit::SetRadio(rgMicGain[k], g.line ? -1 : g.item);
                PanelKit::SetRadio(rgLineGain[k], g.line ? g.item : -1);
                // A code no item names shows as line "0dB"; a click beside
                // it sends the code back as it was.
                if (g.line && g.item == 0 && code != 0x0F)
                    TReadBack::AtEnd(rgLineGain[k]);
                PanelKit::SetRadio(rgPwr[k], (word & (0x10000 << k)) ? 0 : 1);
                PanelKit::SetRadio(rgOutBoost[k], (word & (k == 0 ? 0x40 : 0x4000)) ? 0 : 1);
            }
        });
    }
    // 3. Input strips.
    int32_t w[11] = {};
    for (int s = 0; s < 18 && rb.Go(); ++s)
        if (rb.Ok(Device->GetLocalInputChannelData(s, w), failed))
            rb.Fill(sections_.inputs[s], [&] { strips_.ShowInputWords(s, w); });
    // 4. Output strips.
    for (int o = 0; o < 6 && rb.Go(); ++o)
        if (rb.Ok(Device->GetLocalOutputChannelData(o, w), failed))
            rb.Fill(sections_.outputs[o], [&] { strips_.ShowOutputWords(o, w); });
    // 5. Rooms.
    if (host && rb.Go())
        btn_WP4RefreshClick();
}

void TSolluxCtlForm::GetCrosspointSetup() {
    if (DemoMode)
        return TStripPanel::ShowCrosspointsOff(ck_Crosspoint);
    TReadBack& rb = ReadBack();
    int32_t w[36];
    for (int g = 0; g < 3 && rb.Go() && Device; ++g)
        if (rb.Ok(Device->GetCrosspointData(g, w), QStringLiteral("SNMP status:%1 - CrosspointData in GetCrosspointSetup")))
            rb.Fill(sections_.mixer[g], [&] {
                for (int k = 0; k < 2; ++k)
                    for (int s = 0; s < 18; ++s)
                        PanelKit::SetKnob(ck_Crosspoint[s][2 * g + k], StripRecords::CrosspointDb(w[18 * k + s]));
            });
    rb.End();
}
