#pragma once
// 32-bit colour value as the panels store it: 0x00BBGGRR, with red in the low
// byte; 0xFF0000nn are system colours resolved through the palette at paint time.

#include "QuenlorComponentsGlobal.h"
#include <QColor>
#include <QPalette>
#include <cstdint>

class QC_EXPORT VclColor {
public:
    constexpr VclColor() = default;
    constexpr explicit VclColor(std::uint32_t value) : m_value(value) {}
    constexpr std::uint32_t value() const { return m_value; }
    constexpr bool isSystem() const { return (m_value & 0xFF000000u) == 0xFF000000u; }
    constexpr bool operator==(const VclColor&) const = default;

    // System colours need a palette; a plain colour ignores it.
    QColor toQColor(const QPalette& palette = QPalette()) const;
    static VclColor fromQColor(const QColor& c);

private:
    std::uint32_t m_value = 0;
};

inline constexpr VclColor clBlack{0x000000};
inline constexpr VclColor clMaroon{0x000080};
inline constexpr VclColor clGreen{0x008000};
inline constexpr VclColor clOlive{0x008080};
inline constexpr VclColor clNavy{0x800000};
inline constexpr VclColor clPurple{0x800080};
inline constexpr VclColor clTeal{0x808000};
inline constexpr VclColor clGray{0x808080};
inline constexpr VclColor clSilver{0xC0C0C0};
inline constexpr VclColor clRed{0x0000FF};
inline constexpr VclColor clLime{0x00FF00};
inline constexpr VclColor clYellow{0x00FFFF};
inline constexpr VclColor clBlue{0xFF0000};
inline constexpr VclColor clFuchsia{0xFF00FF};
inline constexpr VclColor clAqua{0xFFFF00};
inline constexpr VclColor clWhite{0xFFFFFF};

inline constexpr VclColor clWindow{0xFF000005};
inline constexpr VclColor clWindowText{0xFF000008};
inline constexpr VclColor clHighlight{0xFF00000D};
inline constexpr VclColor clHighlightText{0xFF00000E};
inline constexpr VclColor clBtnFace{0xFF00000F};
