#include "ControlBitmaps.h"

#include <QBitmap>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

namespace qc {

QPixmap LoadBitmap(const QString& name)
{
    // Loaded once per process and name; painting only ever blits these.
    static QHash<QString, QPixmap> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QPixmap pm(QStringLiteral(":/QuenlorComponents/%1.png").arg(name));
    if (pm.isNull()) {
        qCritical("QuenlorComponents: control bitmap \"%s\" is missing", qPrintable(name));
        Q_ASSERT_X(false, "qc::LoadBitmap", "control bitmap missing");
        return pm;
    }
    cache.insert(name, pm);
    return pm;
}

namespace {
struct ColorFace { VclColor color; const char* stem; };
constexpr ColorFace kFaces[] = {
    {clBlack, "BLACK"}, {clRed, "RED"}, {clGreen, "GREEN"}, {clYellow, "YELLOW"},
    {clPurple, "PURPLE"}, {clGray, "GRAY"}, {clBlue, "BLUE"}, {clAqua, "LT_BLUE"},
    {clWhite, "ORANGE"},
};
const char* stemFor(VclColor color)
{
    for (const auto& f : kFaces)
        if (f.color == color)
            return f.stem;
    return nullptr;
}
} // namespace

QString KnobBitmapName(VclColor color, VclColor* effective)
{
    const char* stem = stemFor(color);
    if (effective)
        *effective = stem ? color : clBlue;
    return QString::fromLatin1(stem ? stem : "BLUE") + QStringLiteral("_KNOB");
}

QString FaderBitmapName(VclColor color, VclColor* effective)
{
    const char* stem = stemFor(color);
    if (effective)
        *effective = stem ? color : clBlue;
    return stem ? QString::fromLatin1(stem) + QStringLiteral("_FADER") : QStringLiteral("FADER_HANDLE");
}

QRegion EllipticRegion(int left, int top, int right, int bottom)
{
    const int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0)
        return QRegion();
    // Rasterised rather than QRegion's polygon ellipse, which comes out
    // visibly octagonal at knob size.
    QBitmap bits(right, bottom);
    bits.fill(Qt::color0);
    {
        QPainter p(&bits);
        p.setRenderHint(QPainter::Antialiasing, false);
        QPainterPath path;
        path.addEllipse(QRectF(left, top, w, h));
        p.fillPath(path, Qt::color1);
    }
    return QRegion(bits);
}

} // namespace qc
