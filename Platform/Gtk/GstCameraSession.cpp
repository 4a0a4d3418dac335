/*
 * Runs a camera as a GStreamer pipeline and hands its frames to the main thread. forDevice() turns
 * an entry of devices() into a source description, start() builds the pipeline around it, and from
 * then on newSample and busMessage are called on GStreamer's threads. They reach the session
 * through weak pointers to State, so a late callback finds nothing instead of a freed session.
 * State's mutex guards what both sides touch, while the handlers and the pipeline pointer stay on
 * the main thread. stop() undoes start(), and start() may follow again.
 */
#include "Platform/Gtk/GstCameraSession.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"

namespace Platform {
namespace {

// The function-local static runs gst_init once, even when several threads arrive together.
// gst_init ends the process if it fails, so there is no result to check.
void ensureInitialized() {
    static const bool initialized = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialized;
}

bool hasElement(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}

// Tries the two property keys in order and takes the first that is set; empty when neither is. The
// value belongs to the structure, so it is copied before the structure is freed.
std::string nodeOf(GstDevice* device) {
    GstStructure* properties = gst_device_get_properties(device);
    if (!properties) return {};
    std::string node;
    for (const char* key : {"api.v4l2.path", "device.path"}) {
        if (const char* value = gst_structure_get_string(properties, key)) {
            node = value;
            break;
        }
    }
    gst_structure_free(properties);
    return node;
}

}  // namespace

struct GstCameraSession::State {
    std::mutex mutex;
    std::optional<ImageBitmap> newest;  // guarded
    bool previewQueued = false;         // guarded: one preview hand-over in flight at most
    bool running = false;               // guarded
    std::string lastError;              // guarded: the bus's latest error
    FrameHandler onFrame;               // main thread
    ErrorHandler onError;               // main thread
    GstElement* pipeline = nullptr;     // main thread
};

std::vector<GstCameraSession::Device> GstCameraSession::devices() {
    ensureInitialized();
    std::vector<Device> found;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (gst_device_monitor_start(monitor)) {
        GList* list = gst_device_monitor_get_devices(monitor);
        for (GList* item = list; item; item = item->next) {
            auto* device = GST_DEVICE(item->data);
            gchar* name = gst_device_get_display_name(device);
            Device entry{name ? name : "Camera", nodeOf(device), {}};
            g_free(name);
            // The node "/dev/video0" gives "v4l2src device=/dev/video0"; without a node, v4l2src
            // opens its own default device.
            entry.source =
                entry.node.empty() ? std::string("v4l2src") : "v4l2src device=" + entry.node;
            found.push_back(std::move(entry));
        }
        g_list_free_full(list, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

bool GstCameraSession::isAvailable() {
    ensureInitialized();
    // The registry lookups come first, so the devices are probed only when the elements exist.
    return hasElement("v4l2src") && hasElement("videoconvert") && hasElement("appsink") &&
           !devices().empty();
}

int GstCameraSession::authorizationStatus(std::size_t index) {
    const auto all = devices();
    if (all.empty()) return 3;
    // Index 1 with a single device is clamped to 0, the device forDevice() picks as well.
    const auto& device = all[std::min(index, all.size() - 1)];
    if (device.node.empty()) return 3;
    const int fd = ::open(device.node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return 3;
    }
    // Only a refusal for lack of rights gives 2; a node that is busy or gone (EBUSY, ENOENT) still
    // gives 3.
    return (errno == EACCES || errno == EPERM) ? 2 : 3;
}

std::unique_ptr<GstCameraSession> GstCameraSession::forDevice(std::size_t index) {
    const auto all = devices();
    if (all.empty()) return nullptr;
    const auto& device = all[index < all.size() ? index : 0];
    return std::make_unique<GstCameraSession>(device.source, device.name);
}

GstCameraSession::GstCameraSession(std::string source, std::string name)
    : source_(std::move(source)), name_(std::move(name)), state_(std::make_shared<State>()) {
    ensureInitialized();
}

GstCameraSession::~GstCameraSession() {
    stop();
}

namespace {

// Returns GST_FLOW_OK whatever happens, so a frame that cannot be read or copied is skipped and
// the stream goes on.
GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
    auto* weak = static_cast<std::weak_ptr<GstCameraSession::State>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    auto state = weak->lock();
    if (state && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int width = GST_VIDEO_INFO_WIDTH(&info);
        const int height = GST_VIDEO_INFO_HEIGHT(&info);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        // Rows are copied one at a time because the buffer's stride may exceed width * 4. At 640 ×
        // 480 with a stride of 2560 the buffer must hold 1,228,800 bytes; a shorter one is
        // skipped.
        if (auto bitmap = ImageBitmap::allocate(width, height);
            bitmap && map.size >= static_cast<gsize>(stride) * height) {
            for (int y = 0; y < height; ++y) {
                auto* row = bitmap->row(y);
                std::memcpy(row, map.data + static_cast<std::size_t>(y) * stride,
                            static_cast<std::size_t>(width) * 4);
                // The camera's frames are opaque; the drawing layout wants alpha set.
                for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
            }
            bool queue = false;
            {
                std::lock_guard lock(state->mutex);
                state->newest = std::move(bitmap);
                // Three frames arriving before the main thread gets a turn queue one hand-over:
                // the first sets the flag, the other two only replace `newest`, and the turn shows
                // the third.
                queue = state->running && !state->previewQueued;
                if (queue) state->previewQueued = true;
            }
            if (queue) {
                dispatchMain([weakState = std::weak_ptr(state)] {
                    auto live = weakState.lock();
                    if (!live) return;
                    std::optional<Image> frame;
                    {
                        std::lock_guard lock(live->mutex);
                        live->previewQueued = false;
                        // stop() may have run since this was queued. The flag is cleared before
                        // this return, or no later frame would queue a preview again.
                        if (!live->running || !live->newest) return;
                        if (auto copy = live->newest->copy())
                            frame = Image::imageWithBitmap(std::move(*copy));
                    }
                    // Called with the lock released, because the handler may call captureStill(),
                    // which takes the same non-recursive mutex.
                    if (frame && live->onFrame) live->onFrame(*frame);
                });
            }
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Runs on the thread that posts the message. Dropping keeps messages off the bus queue, which
// nothing here reads. The reason is stored at once for start() to return, and also queued for
// onError to cover failures after start().
GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return GST_BUS_DROP;
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const std::string reason = error ? error->message : "The camera stopped.";
    if (error) g_error_free(error);
    auto* weak = static_cast<std::weak_ptr<GstCameraSession::State>*>(data);
    if (auto state = weak->lock()) {
        std::lock_guard lock(state->mutex);
        state->lastError = reason;
    }
    dispatchMain([weakState = *weak, reason] {
        auto live = weakState.lock();
        if (live && live->onError) live->onError(reason);
    });
    return GST_BUS_DROP;
}

}  // namespace

bool GstCameraSession::start(FrameHandler onFrame, ErrorHandler onError, std::string* error) {
    // Starting while running changes nothing: the new handlers are ignored.
    if (state_->pipeline) return true;
    const std::string description =
        source_ +
        " ! decodebin ! videoconvert ! video/x-raw,format=BGRA ! appsink name=sink "
        "max-buffers=1 drop=true sync=false";
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    // gst_parse_launch can return a pipeline together with an error; that counts as failure too,
    // and the pipeline is released.
    if (!pipeline || parseError) {
        if (error) *error = parseError ? parseError->message : "The pipeline could not be made.";
        if (parseError) g_error_free(parseError);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    state_->onFrame = std::move(onFrame);
    state_->onError = std::move(onError);
    {
        // `previewQueued` is left alone: a hand-over still queued from an earlier run clears it
        // itself.
        std::lock_guard lock(state_->mutex);
        state_->running = true;
        state_->newest.reset();
        state_->lastError.clear();
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = newSample;
    // The sink and the bus each own a heap-allocated weak pointer, deleted by their destroy
    // callbacks. Both handlers are in place before PLAYING, so the first frame or error is not
    // missed.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks, new std::weak_ptr<State>(state_),
        [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    gst_object_unref(sink);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, busMessage, new std::weak_ptr<State>(state_), [](gpointer data) {
        delete static_cast<std::weak_ptr<State>*>(data);
    });
    gst_object_unref(bus);
    state_->pipeline = pipeline;
    // Anything but failure may only mean that the change has begun; a later error arrives through
    // onError.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (error) {
            std::lock_guard lock(state_->mutex);
            *error =
                state_->lastError.empty() ? "The camera could not be started." : state_->lastError;
        }
        stop();
        return false;
    }
    return true;
}

void GstCameraSession::stop() {
    GstElement* pipeline = state_->pipeline;
    if (!pipeline) return;
    state_->pipeline = nullptr;
    {
        // The lock must be released before the change to NULL: that waits for the streaming
        // thread, which may itself be waiting for this mutex in newSample.
        std::lock_guard lock(state_->mutex);
        state_->running = false;
    }
    // Going to NULL joins the streaming threads before it returns.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    // The streaming threads return to GLib's pool when their tasks end; let none linger.
    gst_task_cleanup_all();
    g_thread_pool_stop_unused_threads();
    state_->onFrame = nullptr;
    state_->onError = nullptr;
}

// Copies under the lock, so the streaming thread cannot replace the frame meanwhile. The frame is
// kept, so a still can be taken after stop() too, until the next start() clears it; nullopt before
// the first frame or when the copy fails.
std::optional<Image> GstCameraSession::captureStill() {
    std::lock_guard lock(state_->mutex);
    if (!state_->newest) return std::nullopt;
    auto copy = state_->newest->copy();
    if (!copy) return std::nullopt;
    return Image::imageWithBitmap(std::move(*copy));
}

}  // namespace Platform
