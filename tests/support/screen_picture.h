#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "support/program_run.h"

// Pictures of a window on a private X server, and how far two of them differ.
namespace test_support {

// Takes a picture of a screen area into a PNG file; false when scrot failed.
inline bool shootScreenArea(int x, int y, int width, int height, const std::string& path) {
    const ChildRun run =
        runProgram("/usr/bin/scrot", {"--overwrite", "--autoselect",
                                      std::to_string(x) + "," + std::to_string(y) + "," +
                                          std::to_string(width) + "," + std::to_string(height),
                                      path});
    return run.exitCode() == 0;
}

// Mean absolute difference per colour channel (0..255), or nothing when the pictures cannot be
// read or differ in size. The alpha byte is left out: goldens are opaque RGB, a screenshot may
// carry alpha or not.
inline std::optional<double> meanPictureDifference(const std::string& left,
                                                   const std::string& right) {
    struct SurfaceFree {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
    const Surface a(cairo_image_surface_create_from_png(left.c_str()));
    const Surface b(cairo_image_surface_create_from_png(right.c_str()));
    const auto readable = [](cairo_surface_t* surface) {
        return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    };
    if (!readable(a.get()) || !readable(b.get())) {
        return std::nullopt;
    }
    const int width = cairo_image_surface_get_width(a.get());
    const int height = cairo_image_surface_get_height(a.get());
    if (width != cairo_image_surface_get_width(b.get()) ||
        height != cairo_image_surface_get_height(b.get())) {
        return std::nullopt;
    }
    cairo_surface_flush(a.get());
    cairo_surface_flush(b.get());
    double total = 0;
    for (int y = 0; y < height; ++y) {
        const auto* rowA = reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(a.get()) + y * cairo_image_surface_get_stride(a.get()));
        const auto* rowB = reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(b.get()) + y * cairo_image_surface_get_stride(b.get()));
        for (int x = 0; x < width; ++x) {
            for (const int shift : {0, 8, 16}) {
                total += std::abs(static_cast<int>((rowA[x] >> shift) & 0xFF) -
                                  static_cast<int>((rowB[x] >> shift) & 0xFF));
            }
        }
    }
    return total / (3.0 * width * height);
}

}  // namespace test_support
