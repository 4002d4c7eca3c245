/*
 * Builds the Q4 and Q8 tables and maps a Q4 power-source value to its master limit. Each table is
 * a static made on first call and returned by reference, so all callers share one object. The
 * values fill TNorrikModel in declaration order, so moving a field in the struct shifts every
 * value after it.
 */
#include "NorrikModel.h"

const TNorrikModel& TNorrikModel::Q4() {
    // With offset 76, the Q4's faders at -60..0 dB send 16..76, and the unit's floor of -76 dB
    // sends 0; its file is 45 + 4*3 + 2 = 59 bytes.
    static const TNorrikModel m{"NorrikQ4",
                                4,
                                true,
                                76,
                                -60,
                                0,
                                -76,
                                20,
                                0,
                                14,
                                QStringLiteral("dB"),
                                QStringLiteral("Norrik Q4 Controls"),
                                QSize(357, 372),
                                "Quenlor Vida Norrik Q4",
                                QStringLiteral("Error in TNorrikQ4Device constructor: SnmpMgrOpen"),
                                QStringLiteral("NorrikQ4: Unable to initialise"),
                                QStringLiteral("NorrikQ4"),
                                false,
                                false};
    return m;
}

const TNorrikModel& TNorrikModel::Q8() {
    static const TNorrikModel m{"NorrikQ8",
                                8,
                                false,
                                0,
                                0,
                                100,
                                0,
                                100,
                                70,
                                25,
                                QString(),
                                QStringLiteral("Norrik Q8 Controls"),
                                QSize(561, 325),
                                "Quenlor Vida Norrik Q8",
                                QStringLiteral("Error in TNorrikQ8Device constructor: CreateSnmpManager"),
                                QStringLiteral("NorrikQ8: Unable to initialise"),
                                QStringLiteral("NorrikQ8"),
                                true,
                                true};
    return m;
}

int NorrikMasterMaximum(int powerSource) {
    switch (powerSource) {
    // 255 gives 20, the same as the Q4's masterUnitMax, so nothing is cut; every value other than
    // 255 and 240 gets 6.
    case 255:
        return 20;
    case 240:
        return 9;
    default:
        return 6;
    }
}
