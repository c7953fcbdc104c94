#pragma once

#include "ui/UIGeometry.h"

#include <memory>
#include <vector>

namespace korvalis {

// A decoded image: straight (not premultiplied) 0xAARRGGBB pixels, row by row. Hosts decode
// skin files into these; a host may hang its own native copy on hostData so that its painter
// does not convert the pixels on every draw. A host whose painter only ever draws its native copy
// keeps no pixels here at all (NativeOnly): a skin picture is then held once, not twice.
class UIImage {
public:
    UIImage() = default;
    UIImage(int width, int height, UIColor fill = 0)
        : m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0),
          m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), fill)
    {
    }
    struct NativeOnly {};
    UIImage(int width, int height, NativeOnly) : m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0) {}

    // False for a NativeOnly image: Pixel then reads 0 and SetPixel does nothing.
    bool HasPixels() const { return !m_pixels.empty(); }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsNull() const { return m_width == 0 || m_height == 0; }
    UIColor Pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height || m_pixels.empty()) {
            return 0;
        }
        return m_pixels[static_cast<size_t>(y) * m_width + x];
    }
    void SetPixel(int x, int y, UIColor c)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height && !m_pixels.empty()) {
            m_pixels[static_cast<size_t>(y) * m_width + x] = c;
        }
    }
    std::vector<UIColor>& Pixels() { return m_pixels; }
    const std::vector<UIColor>& Pixels() const { return m_pixels; }

    std::shared_ptr<void> hostData;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<UIColor> m_pixels;
};

} // namespace korvalis
