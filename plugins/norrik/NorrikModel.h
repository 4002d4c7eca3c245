// What tells the two Norrik amplifiers apart; the panel, the device object and
// the settings file are one code base driven by this table.
#pragma once

#include <QSize>
#include <QString>

struct TNorrikModel {
    const char* plugin;          // "NorrikQ4"
    int channels;
    bool powerSource;            // the Q4's power-source lamps and master limit
    int volumeOffset;            // sent value = fader position + offset
    double faderMin, faderMax;   // channel faders (and master, before the limit)
    // What the unit and a settings file hold, in the fader's units: a channel
    // from unitMin to faderMax, the master from unitMin to masterUnitMax (the
    // Q4's unit goes down to 0, -76 dB, below its faders' floor).
    double unitMin, masterUnitMax;
    double demoFader;
    int faderDivisions;
    QString units;
    QString caption;             // before " - <ip>"
    QSize clientSize;
    const char* product;         // settings-file header
    QString sessionText;         // the device's set-up failure
    QString initText;            // "NorrikQ4: Unable to initialise"
    QString saveName;            // the save dialog's proposed name
    bool componetSpelling;       // how its dependency warning spells "Component"
    bool storeButton;            // "Store as Default", without action

    int FileSize() const { return 45 + 3 * channels + 2; }
    static const TNorrikModel& Q4();
    static const TNorrikModel& Q8();
};

// The master fader's maximum on the Q4 for a power-source value: +24 V DC
// allows 20 dB, 12 V DC or PoE+ 9 dB, PoE and anything unknown 6 dB.
int NorrikMasterMaximum(int powerSource);
