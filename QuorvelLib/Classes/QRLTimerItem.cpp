/*
 * Logs the time from start to end in fractional milliseconds, so the end must be set first.
 */
#include "QuorvelLib/Classes/QRLTimerItem.h"

#include "Platform/Foundation/Log.h"

void QRLTimerItem::log() const {
    const double milliseconds =
        std::chrono::duration<double, std::milli>(_ended - _started).count();
    QRLLog("[QRLTimer][%@] %fms", _name, milliseconds);
}
