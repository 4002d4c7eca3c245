// The dialog's icon and the About box's picture, drawn at run time.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace GrellanPictures {
QIcon Icon();            // 16, 32 and 48 pixels
QPixmap AboutBitmap();   // 339 x 70
}
