#include "TLevelMeter.h"

#include <QPainter>
#include <cmath>

namespace {
// Colour steps: a zone with no room (red at 100 %, or no bars) gets step 0
// instead of a division by zero.
int stepOf(double span, double cells)
{
    if (!(cells > 0))
        return 0;
    const double s = std::trunc(span / cells);
    return std::isfinite(s) && s < 1e6 ? int(s) : 0;
}
} // namespace

TLevelMeter::TLevelMeter(QWidget* owner) : QWidget(owner)
{
    SetLayout(height());
}

void TLevelMeter::SetLayout(int h)
{
    const int bh = std::max(0, m_barHeight), bg = std::max(0, m_barGap);
    const int pitch = bh + bg;
    m_bars = pitch > 0 ? std::max(0, (h - 3) / pitch) : 0;
    const double n = m_bars;
    m_greenStep = stepOf(255.0, n * double(m_yellow));
    m_yellowStep = stepOf(119.0, n * (double(m_red) - double(m_yellow)));
    m_redStep = stepOf(48.0, n * (1.0 - double(m_red)));
}

void TLevelMeter::resizeEvent(QResizeEvent*)
{
    SetLayout(height());
}

void TLevelMeter::relayout()
{
    SetLayout(height());
    update();
}

void TLevelMeter::SetBarHeight(int v) { m_barHeight = v; relayout(); }
void TLevelMeter::SetBarGap(int v) { m_barGap = v; relayout(); }
void TLevelMeter::SetBarOffset(int v) { m_barOffset = v; relayout(); }
void TLevelMeter::SetColourGradient(bool on) { m_gradient = on; relayout(); }
void TLevelMeter::SetBarColour(VclColor c) { m_colour = c; relayout(); }
void TLevelMeter::SetBackground(VclColor c) { m_background = c; relayout(); }
void TLevelMeter::SetInverted(bool on) { m_inverted = on; relayout(); }
void TLevelMeter::SetColouredBg(bool on) { m_colouredBg = on; relayout(); }

int TLevelMeter::GetRed() const { return int(std::trunc(double(m_red) * 100.0)); }
int TLevelMeter::GetYellow() const { return int(std::trunc(double(m_yellow) * 100.0)); }

void TLevelMeter::SetRed(int percent)
{
    if (!m_gradient || percent < 1 || percent > 100)
        return;
    const float f = float(percent * 0.01);
    if (!(f > m_yellow))
        return;
    m_red = f;
    relayout();
}

void TLevelMeter::SetYellow(int percent)
{
    if (!m_gradient || percent < 1 || percent > 100)
        return;
    const float f = float(percent * 0.01);
    if (!(f < m_red))
        return;
    m_yellow = f;
    relayout();
}

VclColor TLevelMeter::BarColourAt(int i) const
{
    if (!m_gradient)
        return m_colour;
    const double r = m_bars * double(m_red);
    const double y = m_bars * double(m_yellow);
    if (i > r)
        return VclColor(std::uint32_t(0x33FF - int(std::trunc(i - r)) * m_redStep * 256) & 0xFFFFFFu);
    if (i >= y)
        return VclColor(std::uint32_t(0xFFFF - int(std::trunc(i - y)) * m_yellowStep * 256) & 0xFFFFFFu);
    return VclColor(std::uint32_t(i * m_greenStep) | 0xFF00u);
}

bool TLevelMeter::BarLit(int level, int i) const
{
    // level >= 100 * (i + 1) / n, in exact integers.
    return level > 0 && (long long)level * m_bars >= 100LL * (i + 1);
}

int TLevelMeter::BarCentreY(int i) const
{
    const int bh = std::max(0, m_barHeight), bg = std::max(0, m_barGap);
    if (m_inverted)
        return (bh + bg) * i + bh / 2 + 2;
    return (height() - 2) - (bh + 1) / 2 - (bh + bg) * i;
}

void TLevelMeter::Draw(int level)
{
    QC_ASSERT_GUI_THREAD();
    // Shown by the next paint, once; a later paint shows the stored level
    // again. Meter threads feed dozens of meters: they must not each paint
    // synchronously.
    m_drawOverride = true;
    m_drawLevel = level;
    update();
}

void TLevelMeter::SetLevel(int level)
{
    QC_ASSERT_GUI_THREAD();
    if (level == m_level)
        return;
    m_level = level;
    Draw(level);
}

void TLevelMeter::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    const int level = m_drawOverride ? m_drawLevel : m_level;
    m_drawOverride = false;
    const int W = width(), H = height();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRect(0, 0, W - 1, H - 1), 2, 2);

    // Each bar is a thick line with round ends on the original platform; it is
    // filled as the box that line covers, which also keeps a bar on the
    // 9-pixel meters where the line has no length.
    const int bh = std::max(1, m_barHeight);
    const int x0 = bh / 2 + bh % 2 + 1;
    const int left = std::max(1, x0 - bh / 2);
    const int right = std::max(left + 1, W - 3);
    const QColor unlit = m_colouredBg ? m_background.toQColor(palette()) : clBtnFace.toQColor(palette());
    for (int i = 0; i < m_bars; ++i) {
        const QColor c = BarLit(level, i) ? BarColourAt(i).toQColor(palette()) : unlit;
        p.fillRect(QRect(left, BarCentreY(i) - bh / 2, right - left, bh), c);
    }
}
