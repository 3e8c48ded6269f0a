#include "icon.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "korvane.xpm"

namespace korvane::win {

HICON ProgramIcon() {
    // Its form: a header "W H COLOURS 1", one "<char> c #RRGGBB" per colour, the rows.
    int width = 0, height = 0, colours = 0, perPixel = 0;
    if (std::sscanf(korvane_xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 ||
        perPixel != 1 || width <= 0 || height <= 0)
        return ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    std::uint32_t table[256] = {};
    for (int i = 1; i <= colours; ++i) {
        const char* entry = korvane_xpm[i];
        const char* hash = std::strchr(entry, '#');
        unsigned rgb = 0;
        if (hash != nullptr && std::sscanf(hash + 1, "%x", &rgb) == 1)
            table[static_cast<unsigned char>(entry[0])] = 0xFF000000u | rgb;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] =
                table[static_cast<unsigned char>(korvane_xpm[1 + colours + y][x])];

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (colour == nullptr) return ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(pixels[0]));
    // An all-clear mask: every pixel of the picture shows.
    const std::vector<std::uint8_t> clear(static_cast<std::size_t>((width + 15) / 16) * 2 * height);
    HBITMAP mask = ::CreateBitmap(width, height, 1, 1, clear.data());
    ICONINFO icon{};
    icon.fIcon = TRUE;
    icon.hbmColor = colour;
    icon.hbmMask = mask;
    HICON made = ::CreateIconIndirect(&icon);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    return made != nullptr ? made
                           : ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
}

} // namespace korvane::win
