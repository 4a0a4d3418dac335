/*
 * Holds the process-wide recording slot, created on the first call.
 */
#include "Platform/Foundation/AudioRecorder.h"

namespace Platform {

ServiceSlot<AudioRecording>& AudioRecording::slot() {
    static ServiceSlot<AudioRecording> slot;
    return slot;
}

}  // namespace Platform
