/*
 * Draws pictures onto an off-screen cairo pixel surface and hands the result back as a new image.
 * The factory builds the surface, the transform calls accumulate in one matrix, and both draw
 * calls work out how bitmap pixels map into the target rectangle before a shared paint step
 * combines that with the matrix. Transforms affect only what is drawn after them, so their order
 * matters. Unusable input makes a draw do nothing, so cairo's context, whose errors are permanent,
 * stays usable.
 */
#include "Platform/Foundation/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cairo.h>

namespace Platform {

struct GraphicsContext::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int width = 0;
    int height = 0;
    cairo_matrix_t ctm;  // kept here, so a degenerate step never puts the drawing in error
    // Set once the transform cannot be inverted and not cleared again, so a scale by 0 stops the
    // later painting even if other steps follow.
    bool degenerate = false;

    // Also runs on a half-built object when creation fails, hence the null checks.
    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    // Applies `step` to the current transform (it takes effect before what is already there).
    void concat(const cairo_matrix_t& step) {
        cairo_matrix_t result;
        // cairo applies the first operand first. After translate(10, 0), scale(2, 2) sends the
        // point (1, 1) to (2, 2) and then to (12, 2).
        cairo_matrix_multiply(&result, &step, &ctm);
        ctm = result;
        // Inverting overwrites its argument, so the test works on a copy.
        cairo_matrix_t inverse = ctm;
        const bool finite = std::isfinite(ctm.xx) && std::isfinite(ctm.yx) &&
                            std::isfinite(ctm.xy) && std::isfinite(ctm.yy) &&
                            std::isfinite(ctm.x0) && std::isfinite(ctm.y0);
        if (!finite || cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) degenerate = true;
    }

    // Paints `bitmap` with `placement` (bitmap pixels → user space) after the current transform.
    void paint(const ImageBitmap& bitmap, const cairo_matrix_t& placement) {
        if (degenerate) return;
        cairo_matrix_t full;
        cairo_matrix_multiply(&full, &placement, &ctm);
        cairo_matrix_t inverse = full;
        // Two invertible matrices can still multiply to a singular one through underflow, and
        // setting that on the context would put it in error for good.
        if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
        // Wraps the bitmap's own pixels without copying, so they must be tightly packed rows in
        // cairo's premultiplied ARGB32 layout. The cast only satisfies the signature, since a
        // source is just read.
        cairo_surface_t* source = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.data())),
            CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height(),
            bitmap.width() * static_cast<int>(sizeof(std::uint32_t)));
        if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS) {
            cairo_save(cr);
            // Must come before the source is set, because cairo fixes a pattern to the matrix in
            // force at that moment.
            cairo_set_matrix(cr, &full);
            cairo_set_source_surface(cr, source, 0, 0);
            cairo_pattern_t* pattern = cairo_get_source(cr);
            // Edge pixels are repeated, not faded into transparency, when filtering.
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
            cairo_new_path(cr);
            // Limits the painting to the bitmap's area, since the padded pattern itself extends
            // without end.
            cairo_rectangle(cr, 0, 0, bitmap.width(), bitmap.height());
            cairo_fill(cr);
            // Also drops the context's hold on the source, so nothing refers to the borrowed
            // pixels after this call.
            cairo_restore(cr);
        }
        cairo_surface_destroy(source);
    }
};

namespace {

// Negative sides pass and mirror the picture, while a zero side would give a matrix with no
// inverse.
bool usableRect(const ImageRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height) && r.width != 0 && r.height != 0;
}

// Maps stored bitmap pixels (w × h) to the picture as it is meant to be seen, for each platform
// orientation (the EXIF meaning of its value).
cairo_matrix_t orientationMatrix(int orientation, double w, double h) {
    // The offsets bring the turned picture back to start at (0, 0). For Right with a 4 × 3 bitmap,
    // (x, y) goes to (3 - y, x), so the top left corner lands at (3, 0), the top right of a 3 × 4
    // picture.
    cairo_matrix_t m;
    switch (orientation) {
        case Image::Down:
            cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
            break;
        case Image::Left:
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
            break;
        case Image::Right:
            cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
            break;
        case Image::UpMirrored:
            cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
            break;
        case Image::DownMirrored:
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
            break;
        case Image::LeftMirrored:
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case Image::RightMirrored:
            cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
            break;
        // Up and unknown values leave the pixels as stored.
        default:
            cairo_matrix_init_identity(&m);
            break;
    }
    return m;
}

}  // namespace

GraphicsContext::GraphicsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GraphicsContext::~GraphicsContext() = default;

std::unique_ptr<GraphicsContext> GraphicsContext::create(ImageSize size) {
    // Written as negated comparisons so that NaN is refused too.
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) ||
        !std::isfinite(size.height)) {
        return nullptr;
    }
    // Fractional sizes round up, so 10.2 gives 11 pixels and no part is cut off.
    const double w = std::ceil(size.width), h = std::ceil(size.height);
    // The side limits are tested first, as doubles, so the casts cannot overflow.
    if (w > ImageBitmap::kMaximumSide || h > ImageBitmap::kMaximumSide ||
        !ImageBitmap::fitsLimits(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h))) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->width = static_cast<int>(w);
    impl->height = static_cast<int>(h);
    impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, impl->width, impl->height);
    // cairo reports failure through a status on a non-null object, so a null test would miss it.
    if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    impl->cr = cairo_create(impl->surface);
    if (cairo_status(impl->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_matrix_init_identity(&impl->ctm);
    return std::unique_ptr<GraphicsContext>(new GraphicsContext(std::move(impl)));
}

// Gives the rounded-up pixel size, which can exceed the size asked for.
ImageSize GraphicsContext::size() const {
    return {static_cast<double>(impl_->width), static_cast<double>(impl_->height)};
}

void GraphicsContext::translate(double tx, double ty) {
    cairo_matrix_t step;
    cairo_matrix_init_translate(&step, tx, ty);
    impl_->concat(step);
}

void GraphicsContext::rotate(double radians) {
    cairo_matrix_t step;
    cairo_matrix_init_rotate(&step, radians);
    impl_->concat(step);
}

void GraphicsContext::scale(double sx, double sy) {
    cairo_matrix_t step;
    cairo_matrix_init_scale(&step, sx, sy);
    impl_->concat(step);
}

void GraphicsContext::drawImageInRect(const Image& image, ImageRect rect) {
    if (!usableRect(rect)) return;
    const ImageBitmap& bitmap = image.bitmap();
    const double w = bitmap.width(), h = bitmap.height();
    const bool swapped = Image::swapsSides(image.imageOrientation());
    // The scale is taken from the sides as seen: a 4 × 3 bitmap on its side counts as 3 × 4 and
    // fills a 30 × 40 rectangle at 10 times its size.
    const double shownWidth = swapped ? h : w, shownHeight = swapped ? w : h;
    cairo_matrix_t intoRect, placement;
    cairo_matrix_init(&intoRect, rect.width / shownWidth, 0, 0, rect.height / shownHeight, rect.x,
                      rect.y);
    const cairo_matrix_t oriented = orientationMatrix(image.imageOrientation(), w, h);
    // Orientation comes first, because the rectangle's scale is measured on the upright picture.
    cairo_matrix_multiply(&placement, &oriented, &intoRect);
    impl_->paint(bitmap, placement);
}

// Ignores the image's orientation and draws the stored rows. The result looks upright only when
// the caller has flipped the y axis, for example with translate(0, height) and then scale(1, -1).
void GraphicsContext::drawBitmapInRect(const Image& image, ImageRect rect) {
    if (!usableRect(rect)) return;
    const ImageBitmap& bitmap = image.bitmap();
    // y-up: the first row goes to the rectangle's larger y.
    cairo_matrix_t placement;
    cairo_matrix_init(&placement, rect.width / bitmap.width(), 0, 0, -rect.height / bitmap.height(),
                      rect.x, rect.y + rect.height);
    impl_->paint(bitmap, placement);
}

std::optional<Image> GraphicsContext::image() const {
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(impl_->surface);
    auto bitmap = ImageBitmap::allocate(impl_->width, impl_->height);
    if (!bitmap) return std::nullopt;
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    const std::size_t rowBytes = static_cast<std::size_t>(impl_->width) * sizeof(std::uint32_t);
    for (int y = 0; y < impl_->height; ++y) {
        // Copied row by row because cairo chooses its own stride, which may be longer than the
        // pixels of a row.
        std::memcpy(bitmap->row(y), data + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
    }
    // Orientation is already worked into the drawn pixels, so the copy is marked Up. Later drawing
    // does not change it.
    return Image::imageWithBitmap(std::move(*bitmap), Image::Up);
}

}  // namespace Platform
