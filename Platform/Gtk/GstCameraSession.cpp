#include "Platform/Gtk/GstCameraSession.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Gtk/GstAudioRecording.h"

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
    std::optional<ImageBitmap> newest;    // guarded
    bool previewQueued = false;           // guarded: one preview hand-over in flight at most
    bool running = false;                 // guarded
    std::string lastError;                // guarded: the bus's latest error
    std::atomic<unsigned> generation{0};  // the pipeline now running; older messages are stale
    FrameHandler onFrame;                 // main thread
    ErrorHandler onError;                 // main thread
    RecordingHandler onRecorded;          // main thread: the movie being written, if any
    bool stopping = false;                // main thread: the movie asked to end
    bool endWhenPictured = false;         // main thread: the end waits for the first picture
    std::atomic<bool> pictured{false};    // an encoded picture has left for the muxer
    GstElement* pipeline = nullptr;       // main thread
    GstCameraSession* owner = nullptr;    // main thread; the session owns this state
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

bool GstCameraSession::canEncodeMovies() {
    ensureInitialized();
    for (const char* name :
         {"tee", "queue", "x264enc", "qtmux", "filesink", "audioconvert", "audioresample"}) {
        if (!hasElement(name)) return false;
    }
    return true;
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
    auto session = std::make_unique<GstCameraSession>(device.source, device.name);
    session->setAudioSource(std::nullopt, true);
    return session;
}

GstCameraSession::GstCameraSession(std::string source, std::string name)
    : source_(std::move(source)), name_(std::move(name)), state_(std::make_shared<State>()) {
    ensureInitialized();
    state_->owner = this;
}

void GstCameraSession::setAudioSource(std::optional<std::string> description, bool microphone) {
    audioDescription_ = std::move(description);
    microphone_ = microphone;
}

GstCameraSession::~GstCameraSession() {
    stop();
    state_->owner = nullptr;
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

/// What a pipeline's bus handler knows: the session's state and which pipeline it is.
struct BusTicket {
    std::weak_ptr<GstCameraSession::State> state;
    unsigned generation = 0;
};

GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data) {
    const auto type = GST_MESSAGE_TYPE(message);
    if (type != GST_MESSAGE_ERROR && type != GST_MESSAGE_EOS) return GST_BUS_DROP;
    const auto* ticket = static_cast<const BusTicket*>(data);
    std::string reason;
    if (type == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        reason = error ? error->message : "The camera stopped.";
        if (error) g_error_free(error);
        if (auto state = ticket->state.lock()) {
            std::lock_guard lock(state->mutex);
            state->lastError = reason;
        }
    }
    dispatchMain([weakState = ticket->state, generation = ticket->generation, type, reason] {
        auto live = weakState.lock();
        if (!live || !live->owner || live->generation != generation || !live->pipeline) return;
        live->owner->handleBusMessage(type == GST_MESSAGE_EOS, reason);
    });
    return GST_BUS_DROP;
}

}  // namespace

namespace {

constexpr const char* kPreviewBranch =
    "videoconvert ! video/x-raw,format=BGRA ! appsink name=sink max-buffers=1 drop=true "
    "sync=false";

/// The sound branch of a movie: the source as 44.1 kHz 16-bit mono PCM into the muxer; false
/// when it cannot be made or linked (the elements are then the pipeline's to free).
bool addSoundBranch(GstElement* pipeline, GstElement* source, GstElement* muxer) {
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    if (!convert || !resample || !format || !queue) {
        for (GstElement* element : {source, convert, resample, format, queue})
            if (element) gst_object_unref(element);
        return false;
    }
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                        G_TYPE_INT, 44100, "channels", G_TYPE_INT, 1, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, format, queue, nullptr);
    return gst_element_link_many(source, convert, resample, format, queue, muxer, nullptr);
}

/// How long a stopped movie waits for its first picture before it ends without one.
constexpr double kFirstPictureWait = 5.0;

/// Ends a movie: the sources end their streams and qtmux writes its index once the end reaches
/// it. The end goes to each source, not to the pipeline: an event sent to the pipeline holds its
/// state lock while the source finishes negotiating, and the elements decodebin is still adding
/// need that lock to take their state, so a stop right after the start would never return.
void endStreams(GstElement* pipeline) {
    GstIterator* sources = gst_bin_iterate_sources(GST_BIN(pipeline));
    gst_iterator_foreach(
        sources,
        [](const GValue* item, gpointer) {
            gst_element_send_event(GST_ELEMENT(g_value_get_object(item)), gst_event_new_eos());
        },
        nullptr);
    gst_iterator_free(sources);
}

/// Ends the movie of pipeline `generation` if its stop is still waiting for the first picture
/// (main thread): the picture came, or the wait for it is over.
void endIfWaitingForPicture(const std::weak_ptr<GstCameraSession::State>& weak,
                            unsigned generation) {
    const auto state = weak.lock();
    if (!state || state->generation != generation || !state->pipeline) return;
    if (!state->endWhenPictured) return;
    state->endWhenPictured = false;
    endStreams(state->pipeline);
}

/// Notes the first encoded picture of a movie, and ends a movie whose stop waited for it.
void watchForFirstPicture(GstElement* pipeline,
                          const std::shared_ptr<GstCameraSession::State>& state,
                          unsigned generation) {
    GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encode");
    if (!encoder) return;
    GstPad* pad = gst_element_get_static_pad(encoder, "src");
    gst_object_unref(encoder);
    if (!pad) return;
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
            const auto* ticket = static_cast<const BusTicket*>(data);
            auto live = ticket->state.lock();
            if (!live || live->pictured.exchange(true)) return GST_PAD_PROBE_REMOVE;
            dispatchMain([weakState = ticket->state, generation = ticket->generation] {
                endIfWaitingForPicture(weakState, generation);
            });
            return GST_PAD_PROBE_REMOVE;
        },
        new BusTicket{state, generation},
        [](gpointer data) { delete static_cast<BusTicket*>(data); });
    gst_object_unref(pad);
}

}  // namespace

bool GstCameraSession::start(FrameHandler onFrame, ErrorHandler onError, std::string* error) {
    if (state_->pipeline) return true;
    state_->onFrame = std::move(onFrame);
    state_->onError = std::move(onError);
    if (launch(source_ + " ! decodebin ! " + kPreviewBranch, {}, error)) return true;
    state_->onFrame = nullptr;
    state_->onError = nullptr;
    return false;
}

bool GstCameraSession::launch(const std::string& description, const std::string& moviePath,
                              std::string* error) {
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    if (!pipeline || parseError) {
        if (error) *error = parseError ? parseError->message : "The pipeline could not be made.";
        if (parseError) g_error_free(parseError);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    if (!moviePath.empty()) {
        GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
        g_object_set(file, "location", moviePath.c_str(), nullptr);
        gst_object_unref(file);
        GstElement* sound = nullptr;
        if (audioDescription_) {
            GError* soundError = nullptr;
            sound = gst_parse_bin_from_description(audioDescription_->c_str(), TRUE, &soundError);
            if (soundError) g_error_free(soundError);
        } else if (microphone_) {
            sound = GstAudioRecording::makeMicrophoneElement();
        }
        if (sound) {
            GstElement* muxer = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
            const bool linked = addSoundBranch(pipeline, sound, muxer);
            gst_object_unref(muxer);
            if (!linked) {
                if (error) *error = "The sound source could not be joined to the movie.";
                gst_object_unref(pipeline);
                return false;
            }
        }
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->running = true;
        state_->pictured = false;
        state_->newest.reset();
        state_->lastError.clear();
    }
    const unsigned generation = ++state_->generation;
    if (!moviePath.empty()) watchForFirstPicture(pipeline, state_, generation);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = newSample;
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks, new std::weak_ptr<State>(state_),
        [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    gst_object_unref(sink);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, busMessage, new BusTicket{state_, generation},
                             [](gpointer data) { delete static_cast<BusTicket*>(data); });
    gst_object_unref(bus);
    state_->pipeline = pipeline;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (error) {
            std::lock_guard lock(state_->mutex);
            *error =
                state_->lastError.empty() ? "The camera could not be started." : state_->lastError;
        }
        shutDownPipeline();
        return false;
    }
    return true;
}

void GstCameraSession::shutDownPipeline() {
    GstElement* pipeline = state_->pipeline;
    if (!pipeline) return;
    state_->pipeline = nullptr;
    ++state_->generation;
    {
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
}

void GstCameraSession::stop() {
    if (!state_->pipeline) return;
    // A movie cut off here is incomplete; nobody is told any more.
    state_->onRecorded = nullptr;
    state_->stopping = false;
    state_->endWhenPictured = false;
    shutDownPipeline();
    state_->onFrame = nullptr;
    state_->onError = nullptr;
}

bool GstCameraSession::startRecording(const std::string& path, RecordingHandler onFinished,
                                      std::string* error) {
    if (!state_->pipeline) {
        if (error) *error = "The camera is not running.";
        return false;
    }
    if (state_->onRecorded) {
        if (error) *error = "A movie is being recorded already.";
        return false;
    }
    if (!canEncodeMovies()) {
        if (error) *error = "The elements that encode movies are not installed.";
        return false;
    }
    // filesink writes the file; the sandbox check and the name it resolves to come first.
    auto writer =
        CheckedFileManager().openForWriting(path, CheckedFileManager::OpenMode::CreateOrTruncate);
    if (!writer) {
        if (error) *error = "The movie file cannot be written.";
        return false;
    }
    const std::string resolved = writer->path();
    writer.reset();
    const std::string description =
        source_ + " ! decodebin ! videoconvert ! tee name=split split. ! queue leaky=downstream " +
        "max-size-buffers=2 ! " + kPreviewBranch +
        " split. ! queue ! videoconvert ! x264enc name=encode tune=zerolatency "
        "speed-preset=ultrafast ! "
        "qtmux name=mux ! filesink name=file";
    shutDownPipeline();
    if (!launch(description, resolved, error)) {
        // Back to the preview alone, so the screen keeps its camera.
        std::string ignored;
        launch(source_ + " ! decodebin ! " + kPreviewBranch, {}, &ignored);
        return false;
    }
    state_->onRecorded = std::move(onFinished);
    state_->stopping = false;
    state_->endWhenPictured = false;
    return true;
}

void GstCameraSession::stopRecording() {
    if (!state_->onRecorded || state_->stopping || !state_->pipeline) return;
    state_->stopping = true;
    // A movie with no picture yet would be an empty file nothing can play: the pipeline may
    // still be starting (a slow camera, a loaded machine), so the end waits for the first one.
    if (state_->pictured) {
        endStreams(state_->pipeline);
        return;
    }
    state_->endWhenPictured = true;
    // A camera that gives no picture at all still lets the stop end the movie, as a failure.
    MainQueue::shared().after(
        kFirstPictureWait, [weak = std::weak_ptr(state_), generation = state_->generation.load()] {
            endIfWaitingForPicture(weak, generation);
        });
}

bool GstCameraSession::isRecording() const {
    return static_cast<bool>(state_->onRecorded);
}

void GstCameraSession::handleBusMessage(bool endOfStream, const std::string& reason) {
    if (state_->onRecorded) {
        finishRecording(endOfStream, endOfStream ? std::string() : reason);
        return;
    }
    // Without a movie, an end of stream is the camera going away.
    if (auto onError = state_->onError)
        onError(endOfStream ? std::string("The camera stopped.") : reason);
}

void GstCameraSession::finishRecording(bool complete, const std::string& reason) {
    // The handlers may end this session; only the shared state is used after them.
    const auto state = state_;
    auto onRecorded = std::move(state->onRecorded);
    state->onRecorded = nullptr;
    std::string why = reason;
    if (complete && !state->pictured) {
        complete = false;
        why = "No picture reached the movie.";
    }
    state->stopping = false;
    state->endWhenPictured = false;
    shutDownPipeline();
    std::string error;
    const bool previewing =
        complete && launch(source_ + " ! decodebin ! " + kPreviewBranch, {}, &error);
    if (onRecorded) onRecorded(complete, why);
    if (complete && !previewing && state->owner && state->onError) state->onError(error);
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
