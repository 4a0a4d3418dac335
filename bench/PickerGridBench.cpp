// Opening the photo grid in a real window, against the image code alone, in the same run. Each
// iteration opens an album of the folder library (a fresh library key, so no thumbnail is
// cached) from the album row's selection until the first frame the window's frame clock paints
// after every visible thumbnail has arrived; its peer makes the thumbnails of the same visible
// photos from the same files with Platform::Image and QRLImageCropScaleOrientation on the same
// global queue. The reported time is ours; "ours_to_peer" is our time over the peer's. At
// 5,000 photos "to_50" is our time over the time at 50 (1.0: opening does not grow with the
// album).
//
// A second peer shows what a painted frame itself costs on this display: the same thumbnails
// made the same way, then shown as bare GtkPictures in a GtkFixed laid over the same window,
// until the first frame painted with them ("ours_to_bare_grid"). Each size opens its album once
// untimed first, so the first size does not carry the first use of the screens.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkRuntime.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/Testing/PhotoLibraryFixtures.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/camera/QRLImageCropScaleOrientation.h"
#include "Plugins/image-picker/GRXAlbumPickerController.h"
#include "Plugins/image-picker/GRXAsset.h"
#include "Plugins/image-picker/GRXAssetCell.h"
#include "Plugins/image-picker/GRXAssetTablePicker.h"
#include "Plugins/image-picker/GRXImagePickerController.h"
#include "Plugins/image-picker/GRXPickerLayout.h"
#include "Plugins/image-picker/VIRPicker.h"
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"
#include "support/RecordingCommandDelegate.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class WindowHost : public QRLPluginHost {
  public:
    explicit WindowHost(std::shared_ptr<Platform::Presenter> presenter)
        : presenter_(std::move(presenter)) {}
    std::shared_ptr<Platform::ViewController> viewController() const override {
        return presenter_->rootViewController();
    }
    std::shared_ptr<QRLScreenOrientationDelegate> orientationDelegate() const override {
        return nullptr;
    }
    QRLValue settings() const override { return QRLValue::object(); }
    std::shared_ptr<Platform::WebView> webView() const override { return nullptr; }

  private:
    std::shared_ptr<Platform::Presenter> presenter_;
};

struct Bench {
    std::unique_ptr<Platform::GtkRuntime> runtime;
    std::shared_ptr<Platform::GtkWindowHost> window;
    std::shared_ptr<Platform::GtkPresenter> presenter;
    std::unique_ptr<Platform::Testing::TemporarySandbox> sandbox;
    std::map<int, std::unique_ptr<Platform::Testing::TemporaryDirectory>> libraries;
    std::map<int, double> oursAt;
    std::uint8_t nextKey = 1;
    std::int64_t frames = 0;
};

Bench& bench() {
    static Bench b = [] {
        Bench made;
        if (!Platform::GtkRuntime::initializeToolkit()) {
            std::fputs("PickerGridBench needs a display (tools/with-display)\n", stderr);
            std::exit(2);
        }
        Platform::Log::setSink([](const std::string&) {});
        made.runtime = std::make_unique<Platform::GtkRuntime>();
        made.sandbox = std::make_unique<Platform::Testing::TemporarySandbox>();
        made.window = std::dynamic_pointer_cast<Platform::GtkWindowHost>(
            made.runtime->application().makeWindow());
        made.window->setDefaultSize(400, 640);
        made.window->makeKeyAndVisible();
        made.presenter =
            std::dynamic_pointer_cast<Platform::GtkPresenter>(Platform::Presenter::shared());
        return made;
    }();
    return b;
}

void spinUntil(const std::function<bool()>& done, const char* what) {
    if (!bench().runtime->queue().runUntil(done, 60)) {
        std::fprintf(stderr, "PickerGridBench: %s did not happen\n", what);
        std::exit(2);
    }
}

/// A library folder with one album of `photos` 1024 × 768 JPEGs, made once per size.
const std::string& albumOf(int photos) {
    auto& b = bench();
    auto& folder = b.libraries[photos];
    if (!folder) {
        folder = std::make_unique<Platform::Testing::TemporaryDirectory>();
        const QRLData jpeg = Platform::Testing::PhotoLibraryFixtures::jpeg(1024, 768);
        fs::create_directories(folder->path() + "/Album");
        for (int i = 0; i < photos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/Album/IMG_%05d.jpg", i);
            std::ofstream(folder->path() + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<long>(jpeg.size()));
        }
    }
    return folder->path();
}

void afterPaint(GdkFrameClock*, gpointer) {
    ++bench().frames;
}

/// True when every thumbnail view of the visible rows shows its picture.
bool thumbnailsShown(const GRXAssetTablePicker& grid) {
    if (!grid.isLoaded() || grid.tableView()->visibleCells().empty()) return false;
    for (const auto& [path, cell] : grid.tableView()->visibleCells())
        for (const auto& view : std::static_pointer_cast<GRXAssetCell>(cell)->imageViewArray())
            if (view->superview() && !view->image()) return false;
    return true;
}

/// Ours: the album row's selection to the first frame painted with every visible thumbnail.
/// Gives the seconds and the paths of the visible photos.
double openGrid(int photos, std::vector<std::string>& visible, double& modelSeconds) {
    auto& b = bench();
    Platform::FolderPhotoLibrary::Key key{};
    key.fill(b.nextKey++);
    Platform::ScopedService<Platform::PhotoLibrary> library{
        Platform::PhotoLibrary::slot(),
        std::make_shared<Platform::FolderPhotoLibrary>(albumOf(photos), key)};
    auto plugin = std::make_shared<VIRPicker>();
    const auto host = std::make_shared<WindowHost>(b.presenter);  // the plugin holds it weakly
    plugin->setViewController(host);
    const auto delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
    plugin->setCommandDelegate(delegate);
    QRLValue args = QRLValue::array();
    args.push_back({{"maximumImagesCount", 10}});
    plugin->getPictures(QRLInvokedUrlCommand(args, "bench", "ImagePicker", "getPictures"));
    if (!plugin->imagePicker()) {
        const auto results = delegate->results();
        std::fprintf(
            stderr, "PickerGridBench: the picker was not shown: %s\n",
            results.empty() || !results[0].message ? "" : results[0].message->dump().c_str());
        std::exit(2);
    }
    const auto albums = plugin->imagePicker()->albumPicker();
    spinUntil([&] { return albums->assetGroups().size() == 2; }, "the album list");
    bench().runtime->queue().runUntil([] { return false; }, 0.1);  // the list drawn, settled

    GdkFrameClock* clock =
        gtk_widget_get_frame_clock(static_cast<GtkWidget*>(b.presenter->contentWidget()));
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), nullptr);
    long row = 0;
    while (albums->assetGroups()[static_cast<std::size_t>(row)].group->name() != "Album") ++row;
    const auto start = Clock::now();
    albums->didSelectRowAtIndexPath(*albums->tableView(), {0, row});
    const auto grid = albums->openGrid();
    spinUntil([&] { return thumbnailsShown(*grid); }, "the thumbnails");
    modelSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The presenter redraws on the turn after the change; the frame after that shows it.
    const std::int64_t seen = b.frames;
    spinUntil([&] { return b.frames > seen; }, "a frame");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_signal_handler_disconnect(clock, handler);

    visible.clear();
    for (const auto& [path, cell] : grid->tableView()->visibleCells())
        for (const auto& asset : std::static_pointer_cast<GRXAssetCell>(cell)->rowAssets())
            visible.push_back(asset->asset()->defaultRepresentation()->filename());
    plugin->imagePicker()->cancelImagePicker();
    spinUntil([&] { return !delegate->results().empty(); }, "the cancel");
    return seconds;
}

/// The peer's thumbnails of the photos `names`, made on the global queue with the image code
/// alone; the call returns when every one is made.
std::vector<std::optional<Platform::Image>> makeThumbnails(int photos,
                                                           const std::vector<std::string>& names) {
    const std::string album = albumOf(photos) + "/Album/";
    std::vector<std::optional<Platform::Image>> thumbnails(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        Platform::GlobalQueue::shared().async([&thumbnails, i, path = album + names[i]] {
            std::ifstream file(path, std::ios::binary);
            const QRLData bytes((std::istreambuf_iterator<char>(file)), {});
            const auto side = static_cast<double>(Platform::kPhotoLibraryThumbnailSide);
            if (const auto image =
                    Platform::Image::imageWithDataForFittingInSize(bytes, {side, side}))
                thumbnails[i] = QRLImageCropScaleOrientation::imageByScalingAndCroppingForSize(
                    *image, {side, side});
        });
    Platform::GlobalQueue::shared().waitIdle();
    for (const auto& thumbnail : thumbnails)
        if (!thumbnail) {
            std::fputs("PickerGridBench: the peer could not make every thumbnail\n", stderr);
            std::exit(2);
        }
    return thumbnails;
}

/// The peer: the same visible photos' thumbnails from their files, with the image code alone.
double thumbnailsAlone(int photos, const std::vector<std::string>& names) {
    const auto start = Clock::now();
    makeThumbnails(photos, names);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The bare grid: the same thumbnails made the same way, shown as GtkPictures at the grid's
/// places in a GtkFixed over the window, until the first frame painted with them.
double bareGrid(int photos, const std::vector<std::string>& names) {
    auto& b = bench();
    GtkWidget* content = static_cast<GtkWidget*>(b.presenter->contentWidget());
    GtkOverlay* overlay = GTK_OVERLAY(b.window->overlay());
    GdkFrameClock* clock = gtk_widget_get_frame_clock(content);
    b.runtime->queue().runUntil([] { return false; }, 0.1);  // the picker's leave drawn, settled
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), nullptr);
    const auto start = Clock::now();
    const auto thumbnails = makeThumbnails(photos, names);
    const double width = gtk_widget_get_width(content);
    const auto columns = static_cast<std::size_t>(GRXPickerLayout::columnsForWidth(width));
    GtkWidget* fixed = gtk_fixed_new();
    for (std::size_t i = 0; i < thumbnails.size(); ++i) {
        const Platform::ImageBitmap& bitmap = thumbnails[i]->bitmap();
        const gsize stride = static_cast<gsize>(bitmap.width()) * 4;
        GBytes* bytes = g_bytes_new(bitmap.data(), stride * static_cast<gsize>(bitmap.height()));
        GdkTexture* texture = gdk_memory_texture_new(bitmap.width(), bitmap.height(),
                                                     GDK_MEMORY_DEFAULT, bytes, stride);
        g_bytes_unref(bytes);
        GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
        g_object_unref(texture);
        const auto frame = GRXPickerLayout::thumbnailFrame(width, columns, i % columns);
        gtk_widget_set_size_request(picture, static_cast<int>(frame.width),
                                    static_cast<int>(frame.height));
        gtk_fixed_put(GTK_FIXED(fixed), picture, frame.x,
                      static_cast<double>(i / columns) * GRXPickerLayout::kGridRowHeight + frame.y);
    }
    gtk_overlay_add_overlay(overlay, fixed);
    const std::int64_t seen = b.frames;
    spinUntil([&] { return b.frames > seen; }, "the bare grid's frame");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_signal_handler_disconnect(clock, handler);
    gtk_overlay_remove_overlay(overlay, fixed);
    b.runtime->queue().runUntil([] { return false; }, 0.1);  // drawn without it, settled
    return seconds;
}

void BM_OpenGrid(benchmark::State& state) {
    const int photos = static_cast<int>(state.range(0));
    double ours = 0, peer = 0, bare = 0, modelTotal = 0;
    std::size_t visible = 0;
    {
        std::vector<std::string> names;
        double model = 0;
        openGrid(photos, names, model);
        bareGrid(photos, names);
    }
    for (auto _ : state) {
        std::vector<std::string> names;
        double model = 0;
        const double seconds = openGrid(photos, names, model);
        modelTotal += model;
        ours += seconds;
        peer += thumbnailsAlone(photos, names);
        bare += bareGrid(photos, names);
        visible = names.size();
        state.SetIterationTime(seconds);
    }
    state.counters["ours_to_peer"] = ours / peer;
    state.counters["ours_to_bare_grid"] = ours / bare;
    state.counters["visible"] = static_cast<double>(visible);
    // The part of our time until every visible thumbnail was in the screen's model.
    state.counters["model_share"] = modelTotal / ours;
    auto& at = bench().oursAt;
    at[photos] = ours / static_cast<double>(state.iterations());
    if (photos != 50 && at.contains(50)) state.counters["to_50"] = at[photos] / at[50];
}

}  // namespace

BENCHMARK(BM_OpenGrid)
    ->Arg(50)
    ->Arg(5000)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK_MAIN();
