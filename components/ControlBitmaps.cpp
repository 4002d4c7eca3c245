/*
 * Turns named control faces into pixmaps and helps shaped controls draw and hit-test. LoadBitmap
 * reads a PNG from the compiled-in resource, at 1x or with an @2x suffix, and keeps it in a
 * per-process cache. Face holds both scales, and Greyed derives a washed-out copy once per name.
 * ShapedControl either keeps a plain widget mask or, when the painter's pixel ratio is above 1,
 * composites the drawing through an antialiased outline; Paint and Contains follow whatever mask
 * Sync last left on the widget. The knob and fader name functions share one colour table, and
 * EllipticRegion rasterises a bitmap into a region.
 */
#include "ControlBitmaps.h"

#include <QBitmap>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>
#include <QWidget>
#include <QtDebug>

namespace qc {

QPixmap LoadBitmap(const QString& name, qreal dpr)
{
    // Loaded once per process, name and scale; painting only ever blits these.
    static QHash<QString, QPixmap> cache;
    // Any ratio above 1, such as 1.25 or 3, uses the @2x file, and the key carries the suffix so
    // both scales are cached separately.
    const bool x2 = dpr > 1.0;
    const QString key = x2 ? name + QStringLiteral("@2x") : name;
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QPixmap pm(QStringLiteral(":/QuenlorComponents/%1.png").arg(key));
    // A failed load is never inserted into the cache, so each later call for that name tries and
    // reports again.
    if (pm.isNull()) {
        qCritical("QuenlorComponents: control bitmap \"%s\" is missing", qPrintable(key));
        Q_ASSERT_X(false, "qc::LoadBitmap", "control bitmap missing");
        return pm;
    }
    // Setting the ratio makes a 2x pixmap draw at its logical size, half its pixel size.
    pm.setDevicePixelRatio(x2 ? 2.0 : 1.0);
    cache.insert(key, pm);
    return pm;
}

QPixmap LoadBitmap(const QString& name)
{
    return LoadBitmap(name, 1.0);
}

Face::Face(const QString& name) : m_x1(LoadBitmap(name, 1.0)), m_x2(LoadBitmap(name, 2.0)) {}

namespace {
QPixmap greyed(const QPixmap& pm)
{
    if (pm.isNull())
        return pm;
    // ARGB32 gives one QRgb per pixel, so each scan line can be rewritten in place.
    QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Half the contrast, lifted towards white: the drawing stays
            // recognisable but reads as out of use.
            const int g = 128 + qGray(line[x]) / 2;
            // g spans 128 to 255: black (grey 0) becomes 128 and white (255) stays 255, while
            // alpha is kept so transparent corners stay transparent.
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    QPixmap out = QPixmap::fromImage(img);
    // The source's ratio is copied so a greyed 2x face still draws at its logical size.
    out.setDevicePixelRatio(pm.devicePixelRatio());
    return out;
}
} // namespace

Face Face::Greyed(const QString& name)
{
    // Keyed by name alone, because both scales are converted together and the result does not
    // depend on any ratio.
    static QHash<QString, Face> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    // Building the face through the Face constructor reuses LoadBitmap's cache, so greying costs
    // one conversion per scale per name.
    const Face face(name);
    Face f;
    f.m_x1 = greyed(face.m_x1);
    f.m_x2 = greyed(face.m_x2);
    cache.insert(name, f);
    return f;
}

qreal PainterDpr(const QPainter& p)
{
    // While a widget is rendered into a pixmap or image, the painter is
    // redirected and its engine's device is the real target.
    const QPaintEngine* engine = p.paintEngine();
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : p.device();
    // With no device at all the painter counts as drawing at 1x.
    return target ? target->devicePixelRatioF() : 1.0;
}

ShapedControl::ShapedControl(QWidget* w, QRegion mask, QPainterPath outline)
    : m_widget(w), m_mask(std::move(mask)), m_outline(std::move(outline))
{
    // The mask is applied at once; Sync later clears or restores it as the widget's pixel ratio
    // changes.
    m_widget->setMask(m_mask);
}

void ShapedControl::Sync()
{
    // Comparing with the current mask first avoids a setMask or clearMask on every show or screen
    // change that leaves the form as it was.
    const bool hidpi = m_widget->devicePixelRatioF() > 1.0;
    if (hidpi && !m_widget->mask().isEmpty())
        m_widget->clearMask();
    else if (!hidpi && m_widget->mask() != m_mask)
        m_widget->setMask(m_mask);
}

void ShapedControl::Paint(QPainter& p, const std::function<void(QPainter&)>& draw) const
{
    const qreal dpr = PainterDpr(p);
    if (dpr <= 1.0 && !m_widget->mask().isEmpty()) {
        draw(p); // the mask clips, exactly as the original window region did
        return;
    }
    // No mask on the widget, yet drawing at 1x, for example a grab into a 1x image: the region
    // clip gives the same hard edge the mask would.
    if (dpr <= 1.0) {
        p.save();
        p.setClipRegion(m_mask);
        draw(p);
        p.restore();
        return;
    }
    // Above 1x the drawing goes to an offscreen layer of the widget's size times the ratio, so
    // 40x40 at 1.5 gives 60x60 pixels.
    QImage layer((QSizeF(m_widget->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QImage shape(layer.size(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(dpr);
    shape.fill(Qt::transparent);
    {
        // The outline filled in black serves only through its alpha, which the DestinationIn step
        // below keeps as coverage.
        QPainter sp(&shape);
        sp.setRenderHint(QPainter::Antialiasing, true);
        sp.fillPath(m_outline, Qt::black);
    }
    {
        QPainter lp(&layer);
        // A fresh painter starts with a default font, so the target painter's font is carried over
        // for any text DRAW writes.
        lp.setFont(p.font());
        draw(lp);
        // Keeps the drawing only inside the outline, with smooth edges.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.drawImage(QPointF(0, 0), shape);
    }
    p.drawImage(QPointF(0, 0), layer);
}

bool ShapedControl::Contains(QPointF pos) const
{
    // With the mask set, hits follow its pixels; otherwise they follow the smooth outline,
    // matching what Paint shows.
    return m_widget->mask().isEmpty() ? m_outline.contains(pos) : m_widget->mask().contains(pos.toPoint());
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
    // Linear search over the table; the first entry with an equal colour wins.
    for (const auto& f : kFaces)
        if (f.color == color)
            return f.stem;
    return nullptr;
}
} // namespace

QString KnobBitmapName(VclColor color, VclColor* effective)
{
    const char* stem = stemFor(color);
    // A null pointer skips reporting the effective colour.
    if (effective)
        *effective = stem ? color : clBlue;
    // Unlisted colours fall back to the BLUE stem, giving BLUE_KNOB.
    return QString::fromLatin1(stem ? stem : "BLUE") + QStringLiteral("_KNOB");
}

QString FaderBitmapName(VclColor color, VclColor* effective)
{
    const char* stem = stemFor(color);
    if (effective)
        *effective = stem ? color : clBlue;
    // Unlike knobs, an unlisted fader colour uses the separate FADER_HANDLE face, while the colour
    // still reads back as clBlue.
    return stem ? QString::fromLatin1(stem) + QStringLiteral("_FADER") : QStringLiteral("FADER_HANDLE");
}

QRegion EllipticRegion(int left, int top, int right, int bottom)
{
    const int w = right - left, h = bottom - top;
    // A zero or inverted box gives an empty region rather than a bitmap of no size.
    if (w <= 0 || h <= 0)
        return QRegion();
    // Rasterised rather than QRegion's polygon ellipse, which comes out
    // visibly octagonal at knob size.
    QBitmap bits(right, bottom);
    // The bitmap reaches from the origin to (right, bottom), so the ellipse sits at its own
    // coordinates: (2,2)-(22,22) fills a 20x20 ellipse in a 22x22 bitmap, where pixel 22 does not
    // exist, which excludes the right and bottom edges.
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
