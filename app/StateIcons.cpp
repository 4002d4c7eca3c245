/*
 * Draws every icon of the program with QPainter into transparent square pixmaps, so no image file
 * is needed. Each state gets a coloured disc with a white mark. The edition picture is a rounded
 * blue square with three nodes wired to a hub. StateIcon keeps each state's icon after its first
 * use, while EditionIcon and ProductPicture redraw on every call.
 */
#include "StateIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <map>

namespace halvane {

namespace {
// Any state outside 0 to 3 gets the red fault look, so an unknown state still shows a picture.
// Every length is a fraction of size, so the 16, 24 and 32 pixel sizes all keep one shape.
QPixmap statePixmap(int state, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The disc fills the middle 80% and leaves a 10% margin on each side, so the outline is not
    // clipped at the edge.
    const QRectF disc(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
    QColor fill;
    switch (state) {
    case 0: fill = QColor(150, 150, 150); break;  // lost: grey
    case 1: fill = QColor(40, 110, 220); break;   // found: blue
    case 2: fill = QColor(240, 180, 20); break;   // waiting for the host processor: amber
    case 3: fill = QColor(30, 170, 60); break;    // active: green
    default: fill = QColor(210, 40, 30); break;   // fault: red
    }
    // The outline is a darker shade of the fill, and its width grows with the size: 1 pixel at 16,
    // 2 at 32.
    p.setPen(QPen(fill.darker(160), s / 16.0));
    p.setBrush(fill);
    p.drawEllipse(disc);
    // Round caps and joins keep the short white strokes from looking cut off at small sizes.
    QPen mark(Qt::white, s / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    switch (state) {
    case 0:  // a cross
        p.drawLine(QPointF(s * 0.35, s * 0.35), QPointF(s * 0.65, s * 0.65));
        p.drawLine(QPointF(s * 0.65, s * 0.35), QPointF(s * 0.35, s * 0.65));
        break;
    case 1:  // a dot
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.13, s * 0.13);
        break;
    case 2:  // an hourglass
        // The hourglass has four strokes close together, so it uses a thinner pen than the other
        // marks (s/12 instead of s/8).
        p.setPen(QPen(Qt::white, s / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(s * 0.36, s * 0.32), QPointF(s * 0.64, s * 0.32));
        p.drawLine(QPointF(s * 0.36, s * 0.68), QPointF(s * 0.64, s * 0.68));
        p.drawLine(QPointF(s * 0.38, s * 0.32), QPointF(s * 0.62, s * 0.68));
        p.drawLine(QPointF(s * 0.62, s * 0.32), QPointF(s * 0.38, s * 0.68));
        break;
    case 3: {  // a tick
        QPainterPath path;
        path.moveTo(s * 0.32, s * 0.52);
        path.lineTo(s * 0.45, s * 0.65);
        path.lineTo(s * 0.68, s * 0.37);
        p.drawPath(path);
        break;
    }
    default:  // an exclamation mark
        p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.55));
        p.drawPoint(QPointF(s * 0.5, s * 0.7));
        break;
    }
    return pm;
}

// The same drawing serves as both the window icon and the about-box picture.
QPixmap editionPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(30, 80, 160));
    g.setColorAt(1, QColor(10, 40, 100));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);
    // Three network nodes joined to a hub: a unit list at a glance.
    p.setPen(QPen(QColor(230, 240, 255), s * 0.06, Qt::SolidLine, Qt::RoundCap));
    const QPointF hub(s * 0.5, s * 0.62);
    const QPointF nodes[3] = {{s * 0.22, s * 0.28}, {s * 0.5, s * 0.22}, {s * 0.78, s * 0.28}};
    for (const QPointF& n : nodes) p.drawLine(hub, n);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 220, 120));
    for (const QPointF& n : nodes) p.drawEllipse(n, s * 0.09, s * 0.09);
    p.setBrush(QColor(255, 200, 60));
    p.drawEllipse(hub, s * 0.13, s * 0.13);
    return pm;
}
}  // namespace

QIcon StateIcon(int state) {
    // Drawn once per state: a long list sets icons often. Only the
    // user-interface thread asks for them.
    static std::map<int, QIcon> drawn;
    // try_emplace adds an empty icon only the first time a state is asked for. fresh is then true
    // and its pixmaps are drawn once; later calls return the stored icon.
    auto [it, fresh] = drawn.try_emplace(state);
    if (fresh)
        for (int size : {16, 24, 32}) it->second.addPixmap(statePixmap(state, size));
    return it->second;
}

// The edition number is not used. Each call draws the picture again at five sizes.
QIcon EditionIcon(int /*edition*/) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(editionPixmap(size));
    return icon;
}

QPixmap ProductPicture(int size) {
    return editionPixmap(size);
}

}  // namespace halvane
