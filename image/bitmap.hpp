#pragma once

#include "classify.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// The picture object: a strict BMP and PNG reader and the picture it read, held at 24
// bits per pixel (blue, green, red), top row first, rows packed.
class Bitmap {
  public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::uint8_t* Row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 3;
    }
    PictureView View() const;
    // Pixels whose alpha is below full: from PNG alpha or tRNS, or from a BMP alpha mask
    // unless every alpha value is 0 (many writers store 0 there meaning "no alpha").
    int NotOpaquePixels() const { return notOpaque_; }

    // Replace the picture with the one read from a BMP or PNG file, told apart by their
    // first bytes, or throw
    // std::runtime_error naming the file and what is wrong and keep the old one.
    // An empty file reads as a 0 × 0 picture.
    void LoadFromFile(const std::string& path);
    // As LoadFromFile, with the file's bytes in memory; name is used in errors.
    void LoadFromMemory(std::span<const std::uint8_t> bytes, const std::string& name);

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
    int notOpaque_ = 0;
};

// Whether the BMP reader takes an info header of this many bytes.
bool BmpInfoHeaderSizeKnown(std::uint32_t size);

// Largest width or height a picture may have: the map's cell limit.
inline constexpr int MaxPictureSide = 255;

} // namespace korvane
