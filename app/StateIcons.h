// The pictures of the program, drawn at run time so no image file has to be
// shipped: the five state icons of the device list, the window icon of each
// edition and the product picture of the about box.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace halvane {

// State 0 lost, 1 found, 2 Sollux host processor pending, 3 active, 4 fault.
QIcon StateIcon(int state);
// Window icon by edition (only edition 0 exists).
QIcon EditionIcon(int edition);
QPixmap ProductPicture(int size);

}  // namespace halvane
