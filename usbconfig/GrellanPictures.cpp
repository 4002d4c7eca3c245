/*
 * Draws the dialog icon and the About box banner in code, with QPainter. Both use the same blue
 * gradient and the same helper for the "G" tile.
 */
#include "GrellanPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace GrellanPictures {

namespace {

// Rounded square with a vertical gradient and a bold white "G". Corner radius is size/6 and font
// height is 70% of size, so 48 gives radius 8 and a 33-pixel glyph.
QPixmap iconImage(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, QColor(0x2E, 0x7D, 0x9A));
    g.setColorAt(1, QColor(0x12, 0x3A, 0x55));
    QPainterPath box;
    // The half-pixel inset and size - 1 keep the antialiased edge inside the pixmap.
    box.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    p.fillPath(box, g);
    QFont f;
    f.setBold(true);
    f.setPixelSize(int(size * 0.7));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, "G");
    return pm;
}

}  // namespace

QIcon Icon() {
    QIcon icon;
    // One pixmap per size, so QIcon can pick the nearest size instead of scaling a single image.
    for (int s : {16, 32, 48}) icon.addPixmap(iconImage(s));
    return icon;
}

QPixmap AboutBitmap() {
    // No transparent fill is needed, because the gradient below covers every pixel.
    QPixmap pm(339, 70);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 339, 0);
    g.setColorAt(0, QColor(0x12, 0x3A, 0x55));
    g.setColorAt(1, QColor(0x2E, 0x7D, 0x9A));
    p.fillRect(pm.rect(), g);
    // The 48-pixel tile at y 11 leaves 11 pixels below it in the 70-pixel height, and the text
    // starts at x 72, which is 12 past its right edge.
    p.drawPixmap(12, 11, iconImage(48));
    QFont big;
    big.setBold(true);
    big.setPixelSize(26);
    p.setFont(big);
    p.setPen(Qt::white);
    p.drawText(QRect(72, 8, 260, 34), Qt::AlignLeft | Qt::AlignVCenter, "Grellan");
    QFont small;
    small.setPixelSize(13);
    p.setFont(small);
    p.setPen(QColor(0xD8, 0xEC, 0xF4));
    p.drawText(QRect(72, 40, 260, 22), Qt::AlignLeft | Qt::AlignVCenter, "USB Device Mode Controller");
    return pm;
}

}  // namespace GrellanPictures
