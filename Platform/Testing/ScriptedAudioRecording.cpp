/*
 * Scripted audio doubles that share the main queue for everything reported later. A started
 * recorder ends through its time limit or a stop, both of which reach finish on a main-queue turn,
 * or at once through an encoding error. The delegate hears nothing until the test turns the queue.
 * Each recording carries a number, so a late turn cannot end a newer one.
 */
#include "Platform/Testing/ScriptedAudioRecording.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/CheckedFileManager.h"

namespace Platform::Testing {

namespace {

const char* categoryName(AudioSession::Category category) {
    switch (category) {
        case AudioSession::Category::ambient:
            return "ambient";
        case AudioSession::Category::playback:
            return "playback";
        case AudioSession::Category::record:
            return "record";
        case AudioSession::Category::playAndRecord:
            return "playAndRecord";
    }
    return "?";
}

PlatformError scriptedError(std::string text) {
    return PlatformError("ScriptedAudioErrorDomain", 1, std::move(text));
}

}  // namespace

bool ScriptedAudioRecorder::prepareToRecord() {
    // Opening truncates, so preparing again empties a file left by an earlier recording.
    return CheckedFileManager()
        .openForWriting(path_, CheckedFileManager::OpenMode::CreateOrTruncate)
        .has_value();
}

bool ScriptedAudioRecorder::record() {
    return start(std::nullopt);
}

bool ScriptedAudioRecorder::recordForDuration(double seconds) {
    return start(seconds);
}

bool ScriptedAudioRecorder::start(std::optional<double> limit) {
    if (recording_) return false;
    // The failure is used up by one start, and the file is left untouched.
    if (failStart_) {
        failStart_ = false;
        return false;
    }
    auto writer =
        CheckedFileManager().openForWriting(path_, CheckedFileManager::OpenMode::CreateOrTruncate);
    if (!writer) return false;
    // A recording's worth of bytes, different each time, so a test sees which one the file holds.
    const std::string contents = "scripted recording " + std::to_string(starts_ + 1);
    writer->write({reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()});
    ++starts_;
    recording_ = true;
    stopping_ = false;
    currentTime_ = 0;
    lastLimit_ = limit;
    // Ties the timer to this recording. If recording 1 has a 10 s limit but is stopped early and
    // recording 2 starts, the old timer still calls finish(1), which is ignored.
    const unsigned number = ++recordingNumber_;
    if (limit) {
        // The queued task does not keep the recorder alive. It needs the recorder to be owned by a
        // shared_ptr; otherwise the lock fails and no finish arrives.
        std::weak_ptr<ScriptedAudioRecorder> weak = weak_from_this();
        MainQueue::shared().after(*limit, [weak, number] {
            if (auto self = weak.lock()) self->finish(number);
        });
    }
    return true;
}

void ScriptedAudioRecorder::stop() {
    // A second stop before the queued finish is neither counted nor queued. Until that turn runs,
    // isRecording stays true.
    if (!recording_ || stopping_) return;
    stopping_ = true;
    ++stops_;
    std::weak_ptr<ScriptedAudioRecorder> weak = weak_from_this();
    const unsigned number = recordingNumber_;
    MainQueue::shared().async([weak, number] {
        if (auto self = weak.lock()) self->finish(number);
    });
}

void ScriptedAudioRecorder::finish(unsigned recording) {
    if (!recording_ || recording != recordingNumber_) return;
    // State is cleared before the delegate is called, so the delegate can start the next recording
    // from within the callback.
    recording_ = false;
    const bool ok = finishOk_;
    finishOk_ = true;
    if (auto delegate = this->delegate()) delegate->audioRecorderDidFinishRecording(*this, ok);
}

void ScriptedAudioRecorder::reportEncodeError() {
    if (!recording_) return;
    // A finish already queued by a stop or a limit now does nothing, so the delegate gets the
    // error alone.
    recording_ = false;
    if (auto delegate = this->delegate()) {
        delegate->audioRecorderEncodeErrorDidOccur(*this, scriptedError("scripted encoding error"));
    }
}

std::shared_ptr<AudioRecorder> ScriptedAudioRecording::makeRecorder(
    const std::string& path, std::optional<PlatformError>* error) {
    // Noted before any refusal, so requestedPaths includes the failed requests.
    paths_.push_back(path);
    if (failNext_ || !available_) {
        failNext_ = false;
        if (error) *error = scriptedError("scripted recorder refused");
        return nullptr;
    }
    last_ = std::make_shared<ScriptedAudioRecorder>(path);
    return last_;
}

bool ScriptedAudioSession::setCategory(Category category, std::optional<PlatformError>* error) {
    // Logged before the scripted failure, so calls lists refused requests as well.
    calls_.push_back(categoryName(category));
    if (failCategory_) {
        if (error) *error = scriptedError("scripted category failure");
        return false;
    }
    category_ = category;
    return true;
}

bool ScriptedAudioSession::setActive(bool active, std::optional<PlatformError>* error) {
    calls_.push_back(active ? "active" : "inactive");
    // Only activation can be made to fail; deactivating succeeds even while failActivation is on.
    if (failActivation_ && active) {
        if (error) *error = scriptedError("scripted activation failure");
        return false;
    }
    active_ = active;
    return true;
}

void ScriptedAudioSession::requestRecordPermission(std::function<void(bool granted)> answer) {
    ++permissionRequests_;
    // Fixed at the time of the request: a later offerPermission does not change this answer. With
    // no permission offered, the answer is yes.
    const bool granted = permission_.value_or(true);
    // The answer comes later, as the user's choice does.
    MainQueue::shared().async([answer = std::move(answer), granted] {
        if (answer) answer(granted);
    });
}

}  // namespace Platform::Testing
