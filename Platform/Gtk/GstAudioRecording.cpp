/*
 * Records mono sound into a WAV file through a GStreamer pipeline that is built anew for each
 * recording. GstAudioRecording checks the installed elements, the source and the path, then hands
 * out a recorder whose start() claims the file, assembles the chain and sets it playing. From
 * there the streaming threads count frames in a pad probe and catch end-of-stream or errors on the
 * bus. Both stop() and a reached time limit work by sending end-of-stream, so they meet in
 * finish(), which runs from the main queue, tears the pipeline down and tells the delegate.
 */
#include "Platform/Gtk/GstAudioRecording.h"

#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FileManager.h"

namespace Platform {

namespace {

constexpr int kSampleRate = 44100;
constexpr const char* kErrorDomain = "QRLAudioRecorderErrorDomain";

// Either sign is enough: the device class property, or a display name such as "Monitor of Built-in
// Audio" when the property is absent.
bool isMonitorDevice(GstDevice* device) {
    bool monitor = false;
    if (GstStructure* properties = gst_device_get_properties(device)) {
        // The string belongs to the structure, so it must be compared before the structure is
        // freed.
        const char* deviceClass = gst_structure_get_string(properties, "device.class");
        monitor = deviceClass && std::strcmp(deviceClass, "monitor") == 0;
        gst_structure_free(properties);
    }
    gchar* name = gst_device_get_display_name(device);
    if (name && g_str_has_prefix(name, "Monitor of ")) monitor = true;
    g_free(name);
    return monitor;
}

/// The first capture device that records a microphone rather than the speakers (a new
/// reference), or null.
GstDevice* findCaptureDevice() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    GstDevice* found = nullptr;
    // The monitor is never started, so this call probes for the devices present at this moment;
    // later changes need a new call.
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        // The extra reference keeps the chosen device alive when the list and its own references
        // are released below.
        if (!found && !isMonitorDevice(device)) found = GST_DEVICE(gst_object_ref(device));
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return found;
}

bool hasElement(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}

// The codes tell the cases apart: 1 is an error while recording, 2 no capture device, 3 an
// unusable path.
PlatformError recorderError(long code, std::string description) {
    return PlatformError(kErrorDomain, code, std::move(description));
}

class GstAudioRecorder : public AudioRecorder,
                         public std::enable_shared_from_this<GstAudioRecorder> {
  public:
    GstAudioRecorder(std::string path, std::optional<std::string> sourceDescription)
        : path_(std::move(path)), sourceDescription_(std::move(sourceDescription)) {}
    ~GstAudioRecorder() override { teardown(); }

    const std::string& url() const override { return path_; }

    // Creates or empties the file and closes it again at once. start() repeats this, so record()
    // does not depend on it.
    bool prepareToRecord() override {
        return CheckedFileManager()
            .openForWriting(path_, CheckedFileManager::OpenMode::CreateOrTruncate)
            .has_value();
    }

    bool record() override { return start(std::nullopt); }
    bool recordForDuration(double seconds) override { return start(seconds); }

    void stop() override {
        if (!pipeline_ || stopping_) return;
        // Keeps a second stop() from sending another end-of-stream; recording_ stays true until
        // finish() runs.
        stopping_ = true;
        gst_element_send_event(pipeline_, gst_event_new_eos());
    }

    bool isRecording() const override { return recording_; }

    double currentTime() const override {
        if (!recording_) return 0;
        // Time comes from the frames let through to the encoder, not from a clock: 22050 frames
        // give 0.5 seconds.
        return static_cast<double>(samples_.load()) / kSampleRate;
    }

  private:
    // Null when the description yields no bin or no device is found. The result belongs to no
    // pipeline yet, so start() has to add or release it.
    GstElement* makeSource() {
        if (sourceDescription_) {
            GError* error = nullptr;
            GstElement* bin =
                gst_parse_bin_from_description(sourceDescription_->c_str(), TRUE, &error);
            if (error) g_error_free(error);
            return bin;
        }
        GstDevice* device = findCaptureDevice();
        if (!device) return nullptr;
        GstElement* element = gst_device_create_element(device, nullptr);
        gst_object_unref(device);
        return element;
    }

    bool start(std::optional<double> limit) {
        if (recording_) return false;
        teardown();
        // The file is written by filesink; check and claim it through the sandbox first.
        auto writer = CheckedFileManager().openForWriting(
            path_, CheckedFileManager::OpenMode::CreateOrTruncate);
        if (!writer) return false;
        const std::string resolved = writer->path();
        // The path is copied out first, then the writer is let go before filesink opens the same
        // file itself.
        writer.reset();

        GstElement* source = makeSource();
        if (!source) return false;
        pipeline_ = gst_pipeline_new("audio-recorder");
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* format = gst_element_factory_make("capsfilter", nullptr);
        GstElement* encoder = gst_element_factory_make("wavenc", nullptr);
        GstElement* sink = gst_element_factory_make("filesink", nullptr);
        if (!convert || !resample || !format || !encoder || !sink) {
            // Nothing has been added to the pipeline yet, so each element that was made must be
            // released by hand. Once added, they go with the pipeline in teardown().
            for (GstElement* e : {source, convert, resample, format, encoder, sink}) {
                if (e) gst_object_unref(e);
            }
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
            return false;
        }
        GstCaps* caps =
            gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                kSampleRate, "channels", G_TYPE_INT, 1, nullptr);
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(sink, "location", resolved.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline_), source, convert, resample, format, encoder, sink,
                         nullptr);
        if (!gst_element_link_many(source, convert, resample, format, encoder, sink, nullptr)) {
            teardown();
            return false;
        }

        samples_ = 0;
        // A limit of 2.5 seconds becomes 110250 frames; -1 means no limit. It is set before the
        // pipeline plays because the probe reads it on a streaming thread.
        limitSamples_ = limit ? static_cast<long long>(*limit * kSampleRate) : -1;
        limitReached_ = false;
        GstPad* pad = gst_element_get_static_pad(format, "src");
        // The probe holds a plain pointer to this recorder, so the destructor must stop the
        // pipeline through teardown() before the members go.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &GstAudioRecorder::countSamples, this,
                          nullptr);
        gst_object_unref(pad);

        GstBus* bus = gst_element_get_bus(pipeline_);
        // The bus keeps this heap copy and deletes it when teardown() replaces the handler.
        // weak_from_this() needs a recorder held by a shared_ptr, as makeRecorder() creates it.
        auto* weak = new std::weak_ptr<GstAudioRecorder>(weak_from_this());
        gst_bus_set_sync_handler(bus, &GstAudioRecorder::onBusMessage, weak, [](gpointer data) {
            delete static_cast<std::weak_ptr<GstAudioRecorder>*>(data);
        });
        gst_object_unref(bus);

        stopping_ = false;
        // Only an immediate failure shows here; later ones arrive as bus messages.
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            teardown();
            return false;
        }
        recording_ = true;
        ++generation_;
        return true;
    }

    /// Counts what reaches the encoder and ends a timed recording at its limit, to the buffer.
    static GstPadProbeReturn countSamples(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<GstAudioRecorder*>(data);
        // The source keeps delivering until teardown(), so whatever follows the limit is thrown
        // away.
        if (self->limitReached_) return GST_PAD_PROBE_DROP;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // One mono 16-bit frame is two bytes, as the caps in start() fix it.
        const long long frames = static_cast<long long>(gst_buffer_get_size(buffer) / 2);
        // A buffer that would pass the limit is dropped whole. With 110250 frames allowed and
        // buffers of 1024, 107 buffers (109568 frames) are kept and the 108th ends the recording,
        // at about 2.48 seconds.
        if (self->limitSamples_ >= 0 && self->samples_ + frames > self->limitSamples_) {
            self->limitReached_ = true;
            gst_pad_push_event(pad, gst_event_new_eos());
            return GST_PAD_PROBE_DROP;
        }
        self->samples_ += frames;
        return GST_PAD_PROBE_OK;
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        const auto type = GST_MESSAGE_TYPE(message);
        if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR) return GST_BUS_PASS;
        std::string text;
        if (type == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            text = error ? error->message : "recording failed";
            if (error) g_error_free(error);
        }
        // Copied because the handler's own weak pointer may be deleted before the queued block
        // runs.
        auto weak = *static_cast<std::weak_ptr<GstAudioRecorder>*>(data);
        auto self = weak.lock();
        const unsigned generation = self ? self->generation_.load() : 0;
        MainQueue::shared().async([weak, type, text, generation] {
            if (auto recorder = weak.lock())
                recorder->finish(type == GST_MESSAGE_EOS, text, generation);
        });
        return GST_BUS_DROP;
    }

    void finish(bool endOfStream, const std::string& text, unsigned generation) {
        // Ignores a message from an earlier pipeline, and a second one after the recording has
        // already ended.
        if (!recording_ || generation != generation_) return;
        // Cleared before the delegate is called, so that the delegate can start a new recording
        // from its callback; start() refuses while this is true.
        recording_ = false;
        teardown();
        auto delegate = this->delegate();
        if (!delegate) return;
        if (endOfStream) {
            delegate->audioRecorderDidFinishRecording(*this, true);
        } else {
            delegate->audioRecorderEncodeErrorDidOccur(*this, recorderError(1, text));
        }
    }

    void teardown() {
        if (!pipeline_) return;
        // An element must be in the NULL state before its last reference goes; this also ends the
        // streaming that uses the probe and the bus handler.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }

    std::string path_;
    std::optional<std::string> sourceDescription_;
    GstElement* pipeline_ = nullptr;  // owned
    bool recording_ = false;
    bool stopping_ = false;
    // Grows with each successful start; atomic because the bus handler reads it on streaming
    // threads.
    std::atomic<unsigned> generation_{0};
    // Written by the streaming thread, read on the main thread.
    std::atomic<long long> samples_{0};
    long long limitSamples_ = -1;
    std::atomic<bool> limitReached_{false};
};

}  // namespace

GstAudioRecording::GstAudioRecording(std::optional<std::string> sourceDescription)
    : sourceDescription_(std::move(sourceDescription)) {}

bool GstAudioRecording::initialize() {
    static std::once_flag once;
    static bool initialized = false;
    // Runs once, so a failed initialisation is remembered and not tried again.
    std::call_once(once, [] { initialized = gst_init_check(nullptr, nullptr, nullptr); });
    return initialized;
}

GstElement* GstAudioRecording::makeMicrophoneElement() {
    if (!initialize()) return nullptr;
    GstDevice* device = findCaptureDevice();
    if (!device) return nullptr;
    GstElement* element = gst_device_create_element(device, nullptr);
    gst_object_unref(device);
    return element;
}

bool GstAudioRecording::isAvailable() const {
    // Initialisation comes first because the element lookups need GStreamer's registry.
    if (!initialize() || !hasElement("wavenc") || !hasElement("audioconvert") ||
        !hasElement("audioresample") || !hasElement("filesink")) {
        return false;
    }
    // The description is not parsed here; one that cannot be built makes record() return false
    // later.
    if (sourceDescription_) return true;
    GstDevice* device = findCaptureDevice();
    if (!device) return false;
    gst_object_unref(device);
    return true;
}

std::shared_ptr<AudioRecorder> GstAudioRecording::makeRecorder(
    const std::string& path, std::optional<PlatformError>* error) {
    if (!isAvailable()) {
        if (error) *error = recorderError(2, "No audio capture device is available.");
        return nullptr;
    }
    // A directory (or nothing at all) cannot become the recording.
    bool isDirectory = false;
    // A path where nothing exists yet is accepted, since recording creates the file.
    if (path.empty() || (FileManager::fileExistsAtPath(path, &isDirectory) && isDirectory)) {
        if (error) *error = recorderError(3, "The recording file must be a file path.");
        return nullptr;
    }
    return std::make_shared<GstAudioRecorder>(path, sourceDescription_);
}

}  // namespace Platform
