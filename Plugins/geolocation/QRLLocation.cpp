/*
 * Answers position requests from one shared location manager. getLocation and addWatch store their
 * callback ids in locationData_ and call startLocation unless the manager already runs with the
 * wanted accuracy. The manager reports through ManagerDelegate: a position is stored, sent to the
 * waiting one-shots and then to the watches, and the manager stops if no watch is left. Errors go
 * to both groups through returnLocationError. While permission is undecided, startLocation only
 * asks for it, and the later status change calls it again.
 */
#include "Plugins/geolocation/QRLLocation.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"

namespace {

constexpr const char* kServicesDisabled = "Location services are disabled.";
constexpr const char* kServicesNotEnabled = "Location services are not enabled.";
constexpr const char* kRestricted = "Application's use of location services is restricted.";
constexpr const char* kUndecided = "User undecided on application's use of location services.";
constexpr const char* kNoUsageDescription =
    "[Warning] No NSLocationAlwaysUsageDescription or NSLocationWhenInUseUsageDescription key is "
    "defined in the Info.plist file.";

constexpr int kPermissionDenied = 1;
constexpr int kPositionUnavailable = 2;

// Builds the error answer. A missing message is sent as an empty one, so the record has both keys
// in either case. keepCallback is true for watches, which may still get positions, and false for
// one-shots.
QRLPluginResult::Ptr positionError(int code, const std::optional<std::string>& message,
                                   bool keepCallback) {
    QRLValue record = QRLValue::object();
    record["code"] = code;
    record["message"] = message.value_or("");
    auto result =
        QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::ERROR, record);
    result->setKeepCallbackAsBool(keepCallback);
    return result;
}

bool definesInfoKey(const char* key) {
    return Platform::Bundle::mainBundle().objectForInfoDictionaryKey(key).has_value();
}

}  // namespace

// Passes the manager's calls on to the plugin, leaving out the manager and the previous position,
// which the plugin does not use. A separate object is needed because no shared pointer to the
// plugin can be had inside its own constructor, where the delegate is set.
class QRLLocation::ManagerDelegate : public Platform::LocationManagerDelegate {
  public:
    explicit ManagerDelegate(QRLLocation& plugin) : plugin_(plugin) {}

    void locationManagerDidUpdateToLocation(Platform::LocationManager&,
                                            const Platform::Location& newLocation,
                                            const std::optional<Platform::Location>&) override {
        plugin_.locationManagerDidUpdateToLocation(newLocation);
    }
    void locationManagerDidFailWithError(Platform::LocationManager&,
                                         const Platform::PlatformError& error) override {
        plugin_.locationManagerDidFailWithError(error);
    }
    void locationManagerDidChangeAuthorizationStatus(
        Platform::LocationManager&, Platform::AuthorizationStatus status) override {
        plugin_.locationManagerDidChangeAuthorizationStatus(status);
    }

  private:
    QRLLocation& plugin_;
};

QRLLocation::QRLLocation()
    : managerDelegate_(std::make_shared<ManagerDelegate>(*this)),
      locationManager_(Platform::LocationManager::make()) {
    if (locationManager_) locationManager_->setDelegate(managerDelegate_);
}

QRLLocation::~QRLLocation() {
    // The destructor body runs before the members are destroyed, so the manager is detached while
    // the forwarder still exists.
    if (locationManager_) locationManager_->setDelegate({});
}

const QRLPlugin::ActionTable& QRLLocation::actionTable() const {
    // Built once, at the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    static const ActionTable kActions = {
        {"getLocation", action(&QRLLocation::getLocation)},
        {"addWatch", action(&QRLLocation::addWatch)},
        {"clearWatch", action(&QRLLocation::clearWatch)},
        {"stopLocation", action(&QRLLocation::stopLocation)},
    };
    return kActions;
}

// Creates the shared state on first use. Until then locationData_ is empty, which tells the update
// handler that nobody has asked for a position.
QRLLocationData& QRLLocation::ensureLocationData() {
    if (!locationData_) locationData_.emplace();
    return *locationData_;
}

void QRLLocation::getLocation(const QRLInvokedUrlCommand& command) {
    const bool enableHighAccuracy = command.boolArgument(0).value_or(false);
    // Refused before ensureLocationData, so a refused request leaves no state behind and is not
    // queued.
    if (!isLocationServicesEnabled()) {
        answer(command, positionError(kPermissionDenied, kServicesDisabled, false));
        return;
    }
    auto& data = ensureLocationData();
    if (!data.locationCallbacks) data.locationCallbacks.emplace().reserve(1);
    // The manager already runs as wanted, so the request is answered at once from the last stored
    // position and never queued. With the other accuracy it is queued and the manager restarted: a
    // running normal-accuracy manager and a request for high accuracy lead to startLocation(true).
    if (locationStarted_ && highAccuracyEnabled_ == enableHighAccuracy) {
        if (command.callbackId()) returnLocationInfo(*command.callbackId(), false);
        return;
    }
    // Queued before the start, because startLocation may fail at once and returnLocationError
    // answers only the ids it finds stored.
    if (command.callbackId()) data.locationCallbacks->push_back(*command.callbackId());
    startLocation(enableHighAccuracy);
}

void QRLLocation::addWatch(const QRLInvokedUrlCommand& command) {
    const auto watchId = command.textArgument(0);
    if (!watchId) {
        answer(command, QRLPluginResult::resultWithStatusMessageAsString(
                            QRLResultStatus::ERROR, "addWatch needs a watch id (a string)"));
        return;
    }
    const bool enableHighAccuracy = command.boolArgument(1).value_or(false);
    auto& data = ensureLocationData();
    if (!data.watchCallbacks) data.watchCallbacks.emplace();
    const std::string callbackId = command.callbackId().value_or("");
    auto& watches = *data.watchCallbacks;
    const auto existing = std::find_if(watches.begin(), watches.end(),
                                       [&](const auto& entry) { return entry.first == *watchId; });
    // An id registered twice gets its new callback in the old place: after "w1" with "cb1" and
    // again with "cb2", only "cb2" receives positions.
    if (existing != watches.end())
        existing->second = callbackId;
    else
        watches.emplace_back(*watchId, callbackId);

    if (!isLocationServicesEnabled()) {
        // The watch stays registered, so its callback stays too: positions may reach it later.
        answer(command, positionError(kPermissionDenied, kServicesDisabled, true));
        return;
    }
    // A watch that joins a running manager gets no stored position; it waits for the next report.
    // A different accuracy restarts the manager, and the new setting then holds for all who wait.
    if (!(locationStarted_ && highAccuracyEnabled_ == enableHighAccuracy))
        startLocation(enableHighAccuracy);
}

void QRLLocation::clearWatch(const QRLInvokedUrlCommand& command) {
    const auto watchId = command.textArgument(0);
    if (!watchId || !locationData_ || !locationData_->watchCallbacks) return;
    auto& watches = *locationData_->watchCallbacks;
    const auto entry = std::find_if(watches.begin(), watches.end(),
                                    [&](const auto& item) { return item.first == *watchId; });
    if (entry == watches.end()) return;
    watches.erase(entry);
    // While other watches remain the manager runs on with its present settings.
    if (watches.empty()) _stopLocation();
}

// Only the manager is stopped. The watches stay registered and receive positions again once
// something restarts it.
void QRLLocation::stopLocation(const QRLInvokedUrlCommand&) {
    _stopLocation();
}

void QRLLocation::onReset() {
    _stopLocation();
    if (locationManager_) locationManager_->stopUpdatingHeading();
}

bool QRLLocation::isLocationServicesEnabled() const {
    return Platform::LocationManager::locationServicesEnabled();
}

bool QRLLocation::isAuthorized() const {
    // Every manager offers the when-in-use request, so "authorised" means not yet asked, always
    // or when in use.
    const auto status = Platform::LocationManager::authorizationStatus();
    return status == Platform::kCLAuthorizationStatusNotDetermined ||
           status == Platform::kCLAuthorizationStatusAuthorizedAlways ||
           status == Platform::kCLAuthorizationStatusAuthorizedWhenInUse;
}

// Starts or restarts the manager, or asks for permission first. A refusal is answered through
// returnLocationError and so reaches every stored callback, not just that of the command that led
// here.
void QRLLocation::startLocation(bool enableHighAccuracy) {
    if (!isLocationServicesEnabled()) {
        returnLocationError(kPermissionDenied, kServicesNotEnabled);
        return;
    }
    const auto status = Platform::LocationManager::authorizationStatus();
    if (!isAuthorized()) {
        // Stays empty when the user has denied access, and the error record then carries an empty
        // text.
        std::optional<std::string> message;
        if (status == Platform::kCLAuthorizationStatusRestricted)
            message = kRestricted;
        else if (status == Platform::kCLAuthorizationStatusNotDetermined)
            message = kUndecided;  // cannot happen while "not determined" counts as authorised
        returnLocationError(kPermissionDenied, message);
        return;
    }
    if (!locationManager_) return;
    if (status == Platform::kCLAuthorizationStatusNotDetermined) {
        // Ask first; the manager is started when the answer arrives as a status change.
        highAccuracyEnabled_ = enableHighAccuracy;
        // The key in the Info.plist decides which permission is requested, and the "always" key
        // wins if both are defined. locationStarted_ stays false here, which is what lets the
        // status change call startLocation again, with the accuracy stored above.
        if (definesInfoKey("NSLocationAlwaysUsageDescription"))
            locationManager_->requestAlwaysAuthorization();
        else if (definesInfoKey("NSLocationWhenInUseUsageDescription"))
            locationManager_->requestWhenInUseAuthorization();
        else
            QRLLog(kNoUsageDescription);
        return;
    }
    // Stopping first makes this a fresh start when the manager already runs, as when only the
    // accuracy changes.
    locationManager_->stopUpdatingLocation();
    locationManager_->startUpdatingLocation();
    locationStarted_ = true;
    highAccuracyEnabled_ = enableHighAccuracy;
    // Metres to move before the next report: 5 with high accuracy, 10 otherwise.
    locationManager_->setDistanceFilter(enableHighAccuracy ? 5 : 10);
    locationManager_->setDesiredAccuracy(enableHighAccuracy
                                             ? Platform::kCLLocationAccuracyBest
                                             : Platform::kCLLocationAccuracyNearestTenMeters);
}

void QRLLocation::_stopLocation() {
    if (!locationStarted_ || !isLocationServicesEnabled()) return;
    if (locationManager_) locationManager_->stopUpdatingLocation();
    locationStarted_ = false;
    // The accuracy is forgotten too, so a start caused by a later status change uses the normal
    // one unless a new request has raised it.
    highAccuracyEnabled_ = false;
}

QRLValue QRLLocation::positionRecord(const Platform::Location& location) {
    // JSON has no NaN: an altitude the platform does not know is written as 0, and any other
    // value that is not finite as the platform's "unknown" marker, -1, so the answer is not lost.
    const auto finiteOr = [](double value, double fallback) {
        return std::isfinite(value) ? value : fallback;
    };
    QRLValue record = QRLValue::object();
    record["latitude"] = location.coordinate.latitude;
    record["longitude"] = location.coordinate.longitude;
    record["altitude"] = finiteOr(location.altitude, 0);
    record["accuracy"] = finiteOr(location.horizontalAccuracy, -1);
    record["altitudeAccuracy"] = finiteOr(location.verticalAccuracy, -1);
    record["heading"] = finiteOr(location.course, -1);
    record["velocity"] = finiteOr(location.speed, -1);
    // Seconds become milliseconds: 1.5 is written as 1500.
    record["timestamp"] = location.timestamp * 1000.0;
    return record;
}

void QRLLocation::returnLocationInfo(const std::string& callbackId, bool keepCallback) {
    if (!locationData_) return;
    // Within this class only getLocation can get here without a position, when the manager runs
    // but has not reported yet. The update handler stores the position before it calls this
    // method.
    if (!locationData_->locationInfo) {
        answer(callbackId, QRLPluginResult::resultWithStatusMessageToErrorObject(
                               QRLResultStatus::ERROR, kPositionUnavailable));
        return;
    }
    auto result = QRLPluginResult::resultWithStatusMessageAsDictionary(
        QRLResultStatus::OK, positionRecord(*locationData_->locationInfo));
    result->setKeepCallbackAsBool(keepCallback);
    answer(callbackId, result);
}

void QRLLocation::returnLocationError(int code, const std::optional<std::string>& message) {
    if (!locationData_) return;
    if (locationData_->locationCallbacks) {
        // The list is emptied before anyone is answered, so each one-shot is answered once, and a
        // request queued during an answer does not disturb the loop.
        const auto waiting = std::exchange(*locationData_->locationCallbacks, {});
        for (const auto& callbackId : waiting)
            answer(callbackId, positionError(code, message, false));
    }
    // A watch stays registered after an error, so its callback must stay open for the positions
    // that may follow.
    if (locationData_->watchCallbacks) {
        for (const auto& [watchId, callbackId] : *locationData_->watchCallbacks)
            answer(callbackId, positionError(code, message, true));
    }
}

void QRLLocation::locationManagerDidUpdateToLocation(const Platform::Location& newLocation) {
    // Before any request there is nobody to keep the position for: the report a new manager
    // gives starts it with nothing waiting, and its first position stops it again.
    if (!locationData_) {
        _stopLocation();
        return;
    }
    auto& data = *locationData_;
    // Stored first, because returnLocationInfo reads the position from here and not from a
    // parameter.
    data.locationInfo = newLocation;
    if (data.locationCallbacks && !data.locationCallbacks->empty()) {
        const auto waiting = std::exchange(*data.locationCallbacks, {});
        for (const auto& callbackId : waiting) returnLocationInfo(callbackId, false);
    }
    if (data.watchCallbacks && !data.watchCallbacks->empty()) {
        // Works on a copy, so a watch added or cleared during an answer cannot invalidate the
        // loop.
        const auto watches = *data.watchCallbacks;
        for (const auto& [watchId, callbackId] : watches) returnLocationInfo(callbackId, true);
    } else {
        // Without watches one position is enough: a single getLocation starts the manager, gets
        // its answer above, and the manager stops here.
        _stopLocation();
    }
}

void QRLLocation::locationManagerDidFailWithError(const Platform::PlatformError& error) {
    QRLLog("locationManager::didFailWithError %@",
           error.localizedFailureReason().value_or("(null)"));
    // Errors are passed on only while the manager counts as started; otherwise they are just
    // logged.
    if (locationData_ && locationStarted_) {
        const int code =
            error.code() == Platform::kCLErrorDenied ? kPermissionDenied : kPositionUnavailable;
        returnLocationError(code, error.localizedDescription());
    }
    // An unknown location is a passing state, so the manager keeps trying although the callbacks
    // have had their error. Other errors stop it. _stopLocation is not used, as it returns early
    // when location services are off and would also forget the accuracy, which a later status
    // change needs for its restart.
    if (error.code() != Platform::kCLErrorLocationUnknown) {
        if (locationManager_) locationManager_->stopUpdatingLocation();
        locationStarted_ = false;
    }
}

// The new status is not taken from the argument, since startLocation reads the current one itself.
// A running manager is left alone. This may also start the manager with no request waiting, and
// the first position then stops it.
void QRLLocation::locationManagerDidChangeAuthorizationStatus(Platform::AuthorizationStatus) {
    if (!locationStarted_) startLocation(highAccuracyEnabled_);
}
