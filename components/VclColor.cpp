/*
 * Converts between the stored 0x00BBGGRR value and QColor. A system value takes one of five
 * palette roles by its low byte, with any other byte falling back to Window.
 */
#include "VclColor.h"

QColor VclColor::toQColor(const QPalette& palette) const
{
    if (isSystem()) {
        switch (m_value & 0xFFu) {
        case 0x05: return palette.color(QPalette::Base);
        case 0x08: return palette.color(QPalette::WindowText);
        case 0x0D: return palette.color(QPalette::Highlight);
        case 0x0E: return palette.color(QPalette::HighlightedText);
        case 0x0F: return palette.color(QPalette::Button);
        default: return palette.color(QPalette::Window);
        }
    }
    return QColor(int(m_value & 0xFF), int((m_value >> 8) & 0xFF), int((m_value >> 16) & 0xFF));
}

VclColor VclColor::fromQColor(const QColor& c)
{
    // Alpha is dropped and the top byte stays zero, so the result is never a system colour.
    return VclColor(std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16));
}
