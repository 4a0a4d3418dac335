#pragma once
// The geolocation plugin: one-shot positions ("getLocation") and repeating watches ("addWatch",
// "clearWatch") on one platform location manager, which runs while a request or a watch waits
// and is stopped when none is left. Errors carry the W3C position error codes (1 permission
// denied, 2 position unavailable).
//
// Threads: main thread only; the manager calls its delegate there too.
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/LocationManager.h"
#include "Plugins/geolocation/QRLLocationData.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

class QRLLocation : public QRLPlugin {
  public:
    QRLLocation();
    ~QRLLocation() override;

    std::string className() const override { return "QRLLocation"; }
    const ActionTable& actionTable() const override;

    /// 0: enableHighAccuracy. One answer: a position, or an error.
    void getLocation(const QRLInvokedUrlCommand& command);
    /// 0: watch id, 1: enableHighAccuracy. Every later position, kept callback.
    void addWatch(const QRLInvokedUrlCommand& command);
    /// 0: watch id. No answer.
    void clearWatch(const QRLInvokedUrlCommand& command);
    /// No answer.
    void stopLocation(const QRLInvokedUrlCommand& command);

    void onReset() override;

    bool isLocationServicesEnabled() const;
    bool isAuthorized() const;
    void startLocation(bool enableHighAccuracy);
    void _stopLocation();
    void returnLocationInfo(const std::string& callbackId, bool keepCallback);
    void returnLocationError(int code, const std::optional<std::string>& message);

    // The manager's delegate calls.
    void locationManagerDidUpdateToLocation(const Platform::Location& newLocation);
    void locationManagerDidFailWithError(const Platform::PlatformError& error);
    void locationManagerDidChangeAuthorizationStatus(Platform::AuthorizationStatus status);

    /// The position record: the eight keys in their fixed order.
    static QRLValue positionRecord(const Platform::Location& location);

    bool locationStarted() const { return locationStarted_; }
    bool highAccuracyEnabled() const { return highAccuracyEnabled_; }
    const std::optional<QRLLocationData>& locationData() const { return locationData_; }

  private:
    class ManagerDelegate;

    QRLLocationData& ensureLocationData();

    // The manager holds its delegate weakly: the forwarder dies with the plugin, so nothing
    // reaches a plugin that is gone.
    std::shared_ptr<ManagerDelegate> managerDelegate_;
    std::shared_ptr<Platform::LocationManager> locationManager_;  // null: no provider
    std::optional<QRLLocationData> locationData_;
    bool locationStarted_ = false;
    bool highAccuracyEnabled_ = false;
};
