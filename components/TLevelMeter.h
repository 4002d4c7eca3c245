#pragma once
// Segmented bar meter: bars lit from the bottom (or top) up to a level in percent,
// one colour or graded green-yellow-red.

#include "VclColor.h"
#include <QWidget>

class QC_EXPORT TLevelMeter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    explicit TLevelMeter(QWidget* owner = nullptr);

    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    int GetBarHeight() const { return m_barHeight; }
    void SetBarHeight(int v);
    int GetBarGap() const { return m_barGap; }
    void SetBarGap(int v);
    int GetRed() const;
    void SetRed(int percent);
    int GetYellow() const;
    void SetYellow(int percent);
    int GetBarOffset() const { return m_barOffset; }
    void SetBarOffset(int v);
    bool GetColourGradient() const { return m_gradient; }
    void SetColourGradient(bool on);
    VclColor GetBarColour() const { return m_colour; }
    void SetBarColour(VclColor c);
    VclColor GetBackground() const { return m_background; }
    void SetBackground(VclColor c);
    bool GetInverted() const { return m_inverted; }
    void SetInverted(bool on);
    bool GetColouredBg() const { return m_colouredBg; }
    void SetColouredBg(bool on);

    void SetLayout(int h);
    // Has the given level drawn by the next paint without keeping it: a paint
    // after that shows the stored level again.
    Q_INVOKABLE void Draw(int level);
    // Stores the level and has it drawn; the same level draws nothing.
    Q_INVOKABLE void SetLevel(int level);
    int GetLevel() const { return m_level; }

    int BarCount() const { return m_bars; }
    VclColor BarColourAt(int i) const;
    bool BarLit(int level, int i) const;
    int BarCentreY(int i) const;
    int GreenStep() const { return m_greenStep; }
    int YellowStep() const { return m_yellowStep; }
    int RedStep() const { return m_redStep; }
    int PaintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();

    bool m_gradient = false;
    bool m_colouredBg = true;
    float m_red = 0.75f;
    float m_yellow = 0.5f;
    int m_level = 75;
    int m_barOffset = 0, m_barHeight = 5, m_barGap = 1;
    VclColor m_colour = clGreen, m_background = clGreen;
    bool m_inverted = false;
    int m_bars = 0, m_greenStep = 0, m_yellowStep = 0, m_redStep = 0;
    bool m_drawOverride = false;
    int m_drawLevel = 0;
    int m_tag = 0;
    int m_paintCount = 0;
};
