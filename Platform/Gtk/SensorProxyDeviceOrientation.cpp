/*
 * Follows the accelerometer through asynchronous D-Bus calls that form a loop: the name watch
 * reports the service, refresh() reads its properties, apply() either asks for a claim or stores
 * the orientation, and a granted claim leads back to refresh(). Change signals enter the same loop
 * at apply(). make() builds a State that holds the connection and the flags; the callbacks change
 * it on the main context, and only the orientation is atomic, so that other threads can read it.
 * Destroying the State ends the signal and watch callbacks before it releases the claim and closes
 * the connection.
 */
#include "Platform/Gtk/SensorProxyDeviceOrientation.h"

#include <gio/gio.h>

#include <atomic>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"

namespace Platform {
namespace {

constexpr const char* kBusName = "net.hadess.SensorProxy";
constexpr const char* kObjectPath = "/net/hadess/SensorProxy";
constexpr const char* kInterface = "net.hadess.SensorProxy";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 5000;
// Shorter than the other timeout because the release is a blocking call in the destructor, where a
// service that hangs would hold up the main thread.
constexpr int kReleaseTimeoutMs = 1000;

}  // namespace

struct SensorProxyDeviceOrientation::State : std::enable_shared_from_this<State> {
    GDBusConnection* connection = nullptr;  // owned; null when the bus cannot be reached
    guint watch = 0;
    guint subscription = 0;
    bool claimed = false;     // our claim holds with the service now running
    bool claiming = false;    // a claim is on its way
    unsigned appearance = 0;  // counts the service's appearances; older replies are dropped
    std::atomic<long> orientation{UIDeviceOrientationUnknown};

    ~State();
    void appeared();
    void vanished();
    /// Reads the service's properties and claims or follows the accelerometer.
    void refresh();
    void apply(GVariant* properties);
    void claim();

    /// What an asynchronous call carries: the state, weakly, and the appearance it was made in.
    struct Call {
        std::weak_ptr<State> state;
        unsigned appearance;
    };
    // Ownership of the Call goes to GDBus as user data; the reply callback takes it into a
    // unique_ptr, which frees it on success, error and dropped replies alike.
    Call* call() { return new Call{weak_from_this(), appearance}; }
    /// The state a reply belongs to, or null when it is gone or the reply is of an earlier run.
    static std::shared_ptr<State> stateOf(Call* call) {
        auto state = call->state.lock();
        // A claim sent in appearance 1 whose service stops (2) and starts again (3) gets a reply
        // that still carries 1, so it cannot mark the new run as claimed.
        return state && state->appearance == call->appearance ? state : nullptr;
    }
};

// The subscription and the watch hold a bare pointer to this object, so they go first. Without a
// connection neither was made and there is no claim to release.
SensorProxyDeviceOrientation::State::~State() {
    if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
    if (watch) g_bus_unwatch_name(watch);
    if (!connection) return;
    if (claimed) {
        // Another client of the service may keep it running; our claim must not outlive us.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, kBusName, kObjectPath, kInterface, "ReleaseAccelerometer", nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, kReleaseTimeoutMs, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

// A new run of the service knows nothing of earlier claims, so both flags are cleared before
// refresh() starts the cycle again.
void SensorProxyDeviceOrientation::State::appeared() {
    ++appearance;
    claimed = false;
    claiming = false;
    refresh();
}

// Raising the count here too makes replies still on their way from the ended run stale, so none
// can bring back an old orientation.
void SensorProxyDeviceOrientation::State::vanished() {
    ++appearance;
    claimed = false;
    claiming = false;
    orientation = UIDeviceOrientationUnknown;
}

void SensorProxyDeviceOrientation::State::refresh() {
    g_dbus_connection_call(
        connection, kBusName, kObjectPath, kProperties, "GetAll", g_variant_new("(s)", kInterface),
        G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            const auto state = stateOf(call.get());
            if (!reply) {
                if (state) QRLLog("SensorProxy: cannot read the sensors: %@", error->message);
                g_error_free(error);
                return;
            }
            if (state) {
                GVariant* properties = g_variant_get_child_value(reply, 0);
                state->apply(properties);
                g_variant_unref(properties);
            }
            g_variant_unref(reply);
        },
        call());
}

// Takes a full property set or just the changed entries, so a missing HasAccelerometer means no
// news, not no sensor. With HasAccelerometer true and no claim yet it calls claim() and ignores
// any orientation; after the claim, refresh() brings the full set again, and "right-up" is then
// stored as landscape left.
void SensorProxyDeviceOrientation::State::apply(GVariant* properties) {
    gboolean hasAccelerometer = FALSE;
    const bool told = g_variant_lookup(properties, "HasAccelerometer", "b", &hasAccelerometer);
    if (told && !hasAccelerometer) {
        orientation = UIDeviceOrientationUnknown;
        return;
    }
    if (told && !claimed) {
        claim();
        return;
    }
    // The "&s" format borrows the string from the dictionary, so it is converted before the caller
    // drops its reference.
    const gchar* text = nullptr;
    if (claimed && g_variant_lookup(properties, "AccelerometerOrientation", "&s", &text))
        orientation = orientationForText(text);
}

void SensorProxyDeviceOrientation::State::claim() {
    // A change signal may announce the accelerometer again before the first claim is answered;
    // this keeps it to one call at a time.
    if (claiming) return;
    claiming = true;
    g_dbus_connection_call(
        connection, kBusName, kObjectPath, kInterface, "ClaimAccelerometer", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            const auto state = stateOf(call.get());
            // Cleared on failure as well, so a later announcement of the accelerometer can try
            // again.
            if (state) state->claiming = false;
            if (!reply) {
                if (state)
                    QRLLog("SensorProxy: cannot claim the accelerometer: %@", error->message);
                g_error_free(error);
                return;
            }
            g_variant_unref(reply);
            if (!state) return;
            state->claimed = true;
            state->refresh();  // the orientation is current only for a claimer
        },
        call());
}

// ---------------------------------------------------------------------------------------------
std::shared_ptr<SensorProxyDeviceOrientation> SensorProxyDeviceOrientation::make(
    const std::optional<std::string>& busAddress) {
    Platform::assertMainThread("SensorProxyDeviceOrientation::make");
    auto state = std::make_shared<State>();
    GError* error = nullptr;
    gchar* address = busAddress
                         ? g_strdup(busAddress->c_str())
                         : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address) {
        state->connection = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (!state->connection) {
        QRLLog(
            "SensorProxy: the system bus cannot be reached (%@); the device orientation stays "
            "unknown",
            error ? error->message : "no address");
        if (error) g_error_free(error);
        return std::shared_ptr<SensorProxyDeviceOrientation>(
            new SensorProxyDeviceOrientation(std::move(state)));
    }
    // The callbacks get the state's address: the watch and the subscription end with it.
    State* raw = state.get();
    // Matching on kInterface as the first argument leaves out property changes of other interfaces
    // on the same object. Subscribing before the watch means that changes following the first read
    // are seen.
    state->subscription = g_dbus_connection_signal_subscribe(
        state->connection, kBusName, kProperties, "PropertiesChanged", kObjectPath, kInterface,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
            GVariant* changed = g_variant_get_child_value(parameters, 1);
            static_cast<State*>(data)->apply(changed);
            g_variant_unref(changed);
        },
        raw, nullptr);
    // GDBus calls one of the two handlers soon after this, also when the service is already
    // running, so the first refresh() needs no call here.
    state->watch = g_bus_watch_name_on_connection(
        state->connection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            static_cast<State*>(data)->appeared();
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            static_cast<State*>(data)->vanished();
        },
        raw, nullptr);
    return std::shared_ptr<SensorProxyDeviceOrientation>(
        new SensorProxyDeviceOrientation(std::move(state)));
}

SensorProxyDeviceOrientation::SensorProxyDeviceOrientation(std::shared_ptr<State> state)
    : state_(std::move(state)) {}

SensorProxyDeviceOrientation::~SensorProxyDeviceOrientation() = default;

long SensorProxyDeviceOrientation::orientation() const {
    return state_->orientation.load();
}

long SensorProxyDeviceOrientation::orientationForText(std::string_view text) {
    // The match is exact, so "undefined" and even "Normal" with a capital end at unknown.
    if (text == "normal") return UIDeviceOrientationPortrait;
    if (text == "bottom-up") return UIDeviceOrientationPortraitUpsideDown;
    if (text == "right-up") return UIDeviceOrientationLandscapeLeft;
    if (text == "left-up") return UIDeviceOrientationLandscapeRight;
    return UIDeviceOrientationUnknown;
}

}  // namespace Platform
