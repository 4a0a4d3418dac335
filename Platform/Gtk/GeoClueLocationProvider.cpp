/*
 * Feeds location managers from GeoClue 2 over a D-Bus connection of its own. The factory connects,
 * looks for the service and watches its name; the resulting State is shared by the provider and
 * its managers. A manager creates a GeoClue client when first needed, sends Start and Stop through
 * it and turns its signals into delegate calls. GLib callbacks copy results out and mostly hand
 * them to the main queue, with weak references because a manager may be gone by then. Run numbers
 * show which answers are out of date.
 */
#include "Platform/Gtk/GeoClueLocationProvider.h"

#include <geoclue.h>
#include <gio/gio.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/QRLFormat.h"

namespace Platform {

namespace {

constexpr const char* kBusName = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr int kProbeTimeoutMs = 2000;

// What a D-Bus call answered, taken out of GLib so a main-queue task can carry it.
struct Outcome {
    bool ok = false;
    bool denied = false;
    std::string reason;
};

// Takes ownership of `error` and frees it, so callers must not use it afterwards. The remote name
// is read before stripping, because stripping removes the prefix that carries it from the message.
Outcome outcomeOf(gboolean ok, GError* error) {
    Outcome outcome;
    outcome.ok = ok && !error;
    if (!error) return outcome;
    gchar* remote = g_dbus_error_get_remote_error(error);
    outcome.denied = remote && std::string(remote) == kAccessDenied;
    g_free(remote);
    g_dbus_error_strip_remote_error(error);
    outcome.reason = error->message ? error->message : "";
    g_error_free(error);
    return outcome;
}

// A GeoClue location's values as read from its proxy.
struct Fix {
    // The starting values are the "not known" markers that locationOf passes on or translates.
    double latitude = 0, longitude = 0, accuracy = -1, altitude = -DBL_MAX, speed = -1,
           heading = -1;
    std::optional<std::pair<guint64, guint64>> timestamp;  // seconds, microseconds
};

// Copies everything into plain values, so the proxy can be released before the main queue gets to
// them.
Fix fixOf(GClueLocation* location) {
    Fix fix;
    fix.latitude = gclue_location_get_latitude(location);
    fix.longitude = gclue_location_get_longitude(location);
    fix.accuracy = gclue_location_get_accuracy(location);
    fix.altitude = gclue_location_get_altitude(location);
    fix.speed = gclue_location_get_speed(location);
    fix.heading = gclue_location_get_heading(location);
    // The variant still belongs to the proxy, so it is not released here; one of another type
    // leaves the timestamp absent.
    if (GVariant* time = gclue_location_get_timestamp(location);
        time && g_variant_is_of_type(time, G_VARIANT_TYPE("(tt)"))) {
        guint64 seconds = 0, microseconds = 0;
        g_variant_get(time, "(tt)", &seconds, &microseconds);
        fix.timestamp = std::make_pair(seconds, microseconds);
    }
    return fix;
}

// The JSON layer refuses NaN and infinities, so a value GeoClue sends that is not finite
// would lose the whole answer: it becomes the platform's "not known" marker instead.
double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// A position without a finite coordinate is useless and is dropped whole, while a bad value in
// another field only loses that field.
std::optional<Location> locationOf(const Fix& fix) {
    if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude)) {
        QRLLog("GeoClue: dropped a position whose coordinate is not a number (%f, %f)",
               fix.latitude, fix.longitude);
        return std::nullopt;
    }
    Location location;
    location.coordinate = {fix.latitude, fix.longitude};
    location.horizontalAccuracy = finiteOr(fix.accuracy, -1);
    location.verticalAccuracy = -1;  // GeoClue gives no altitude accuracy
    // GeoClue's "unknown altitude" is -DBL_MAX; the platform's is NaN.
    location.altitude = fix.altitude == -DBL_MAX ? NAN : finiteOr(fix.altitude, -1);
    location.course = finiteOr(fix.heading, -1);
    location.speed = finiteOr(fix.speed, -1);
    if (fix.timestamp) {
        // Seconds and microseconds are joined into one number: (100, 250000) becomes 100.25.
        location.timestamp = static_cast<double>(fix.timestamp->first) +
                             static_cast<double>(fix.timestamp->second) / 1e6;
    } else {
        // Without a time from GeoClue the present moment stands in; GLib gives it in microseconds.
        location.timestamp = static_cast<double>(g_get_real_time()) / 1e6;
    }
    return location;
}

PlatformError failure(long code, const std::string& reason) {
    return PlatformError(
        kCLErrorDomain, code,
        QRLFormat("The operation couldn’t be completed. (kCLErrorDomain error %ld.)", code),
        std::nullopt, reason);
}

// Puts work on a later main-queue turn, so a delegate is not called from inside a GLib callback or
// from the method that caused the report.
void onMain(std::function<void()> task) {
    MainQueue::shared().async(std::move(task));
}

// Declared early because State lists managers, while the manager class in turn needs State
// complete.
class GeoClueManager;

}  // namespace

// Owned jointly by the provider and its managers, so the connection stays open while a manager
// outlives the provider.
struct GeoClueLocationProvider::State {
    std::string desktopId;
    GDBusConnection* connection = nullptr;  // owned; null when the bus cannot be reached
    GClueManager* manager = nullptr;        // owned proxy of GeoClue's manager
    guint watch = 0;
    // True when the bus can start the service on demand; `owned` says whether it is running now.
    bool activatable = false;
    bool owned = false;
    bool failed = false;  // GeoClue could not be reached or went away; cleared when it returns
    // Set once and kept for all managers: it decides which authorized status a successful Start
    // leads to.
    bool alwaysRequested = false;
    AuthorizationStatus status = kCLAuthorizationStatusNotDetermined;
    // Weak, because managers own this state and strong pointers back would keep both alive
    // forever.
    std::vector<std::weak_ptr<GeoClueManager>> managers;

    ~State();
    // An idle service that is not running but can be started counts as enabled: owned false and
    // activatable true give true, unless a failure was recorded.
    bool enabled() const { return connection && !failed && (owned || activatable); }
    std::vector<std::shared_ptr<GeoClueManager>> liveManagers();
    /// Tells every live manager's delegate the status, on a later turn.
    void reportStatus();
    void setStatus(AuthorizationStatus newStatus);
    /// GeoClue gave no answer or went away: disabled until its name appears again.
    void serviceFailed(const std::string& reason);
};

namespace {

// Says why a Start was sent: to receive positions, or just to have the user asked for permission.
enum class Purpose { updates, request };

// Must be owned by a shared_ptr, since the asynchronous calls take weak_from_this; makeManager
// sees to that. One client serves the manager until it is lost or the manager is destroyed.
class GeoClueManager : public LocationManager, public std::enable_shared_from_this<GeoClueManager> {
  public:
    using State = GeoClueLocationProvider::State;

    explicit GeoClueManager(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~GeoClueManager() override;

    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;
    void stopUpdatingHeading() override {}  // GeoClue gives no heading updates of their own
    void setDistanceFilter(double metres) override { distanceFilter_ = metres; }
    // Both accuracies ask GeoClue for "exact": its next level, street, is Wi-Fi class and far
    // coarser than the ten metres the lower accuracy stands for.
    void setDesiredAccuracy(double) override {}
    void requestAlwaysAuthorization() override { request(true); }
    void requestWhenInUseAuthorization() override { request(false); }

    void reportStatus(AuthorizationStatus status);
    void reportFailure(long code, const std::string& reason);
    bool isStarted() const { return started_; }
    bool hasClient() const { return client_ != nullptr; }
    /// The service went away with our client: forget it (a new start makes a new one).
    void loseClient();

  private:
    // The user data of an asynchronous call: allocated per call and taken back into a unique_ptr
    // by its callback. It holds the manager weakly, so a pending call does not keep it alive, and
    // carries the run number the answer is checked against.
    struct Link {
        explicit Link(std::weak_ptr<GeoClueManager> of, unsigned run = 0,
                      Purpose why = Purpose::updates)
            : manager(std::move(of)), generation(run), purpose(why) {}
        std::weak_ptr<GeoClueManager> manager;
        unsigned generation = 0;
        Purpose purpose = Purpose::updates;
        std::string path;
    };

    void request(bool always);
    void withClient(std::function<void()> continuation);
    void sendStart(unsigned generation, Purpose purpose);
    void sendStop();
    void startAnswered(unsigned generation, Purpose purpose, const Outcome& outcome);
    void clientCreated(const std::string& path, GClueClient* client, const Outcome& outcome);
    void deliver(const Fix& fix);

    static void onCreateClient(GObject* source, GAsyncResult* result, gpointer data);
    static void onClientProxy(GObject* source, GAsyncResult* result, gpointer data);
    static void onStart(GObject* source, GAsyncResult* result, gpointer data);
    static void onStop(GObject* source, GAsyncResult* result, gpointer data);
    static void onLocationUpdated(GClueClient* client, const gchar* oldPath, const gchar* newPath,
                                  gpointer data);
    static void onLocationProxy(GObject* source, GAsyncResult* result, gpointer data);

    std::shared_ptr<State> state_;  // owned with the provider: our connection
    double distanceFilter_ = 0;
    bool started_ = false;
    // Every start and stop begins a new run; replies and positions of an earlier run are dropped.
    unsigned generation_ = 0;
    unsigned runGeneration_ = 0;  // the run of the last Start sent to GeoClue
    // Stops sent and not answered yet: positions arriving meanwhile were sent before GeoClue
    // saw the stop, so they belong to an earlier run.
    int pendingStops_ = 0;
    bool serviceActive_ = false;     // a Start was sent and no Stop since
    GClueClient* client_ = nullptr;  // owned
    std::string clientPath_;
    gulong updatedHandler_ = 0;
    // Set while a client is being created, so that further requests queue in afterCreate_ instead
    // of creating a second one.
    bool creating_ = false;
    std::vector<std::function<void()>> afterCreate_;
    // The last position delivered, handed to the delegate as the old one with the next.
    std::optional<Location> last_;
};

// Stop and delete are sent without callbacks, as nobody is left to take the answers. Disconnecting
// first ends the signals and frees the Link kept with the handler. state_ is still valid here
// because members are destroyed after this body.
GeoClueManager::~GeoClueManager() {
    if (!client_) return;
    g_signal_handler_disconnect(client_, updatedHandler_);
    if (serviceActive_) gclue_client_call_stop(client_, nullptr, nullptr, nullptr);
    gclue_manager_call_delete_client(state_->manager, clientPath_.c_str(), nullptr, nullptr,
                                     nullptr);
    g_object_unref(client_);
}

void GeoClueManager::startUpdatingLocation() {
    const unsigned generation = ++generation_;
    started_ = true;
    // Capturing `this` is fine because the continuation is either run at once or stored in this
    // manager. It may run much later, so it checks its run: after start (run 1) and stop (run 2),
    // a client that then arrives finds 1 != 2 and sends nothing.
    withClient([this, generation] {
        if (generation != generation_ || !started_) return;
        sendStart(generation, Purpose::updates);
    });
}

void GeoClueManager::stopUpdatingLocation() {
    // Counted up before the test, so queued work and late answers of the earlier run no longer
    // match.
    ++generation_;
    if (!started_) return;
    started_ = false;
    sendStop();
}

void GeoClueManager::request(bool always) {
    // Recorded even when the status is already settled; it then takes effect with the next Start
    // that succeeds.
    if (always) state_->alwaysRequested = true;
    if (state_->status != kCLAuthorizationStatusNotDetermined) return;
    // GeoClue asks the user (through its agent) when a client starts; a start of our own
    // answers the question as well, so a running manager needs nothing more.
    withClient([this] {
        if (started_) return;
        // Uses the current run without beginning a new one, since asking for permission is not a
        // start.
        sendStart(generation_, Purpose::request);
    });
}

// Runs the continuation at once when a client exists, otherwise after one is created. Several
// callers waiting together share a single creation; if it fails, their continuations are dropped
// and the failure is reported instead.
void GeoClueManager::withClient(std::function<void()> continuation) {
    if (client_) {
        continuation();
        return;
    }
    afterCreate_.push_back(std::move(continuation));
    if (creating_) return;
    // No proxy means no callback will come to empty the queue, so it is emptied here.
    if (!state_->manager) {
        afterCreate_.clear();
        state_->serviceFailed("The system bus cannot be reached");
        return;
    }
    creating_ = true;
    gclue_manager_call_create_client(state_->manager, nullptr, onCreateClient,
                                     new Link(weak_from_this()));
}

// First of two steps: GeoClue answers with the new client's object path, and a proxy for that path
// is then built in onClientProxy. The source object is the manager proxy, which works even when
// our own manager is gone.
void GeoClueManager::onCreateClient(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Link> link(static_cast<Link*>(data));
    gchar* path = nullptr;
    GError* error = nullptr;
    const gboolean ok =
        gclue_manager_call_create_client_finish(GCLUE_MANAGER(source), &path, result, &error);
    // The error is consumed here, before the paths that return early.
    const Outcome outcome = outcomeOf(ok, error);
    const std::string clientPath = path ? path : "";
    g_free(path);
    auto manager = link->manager.lock();
    if (!manager) {
        // Made for a manager that is gone: GeoClue keeps clients until they are deleted.
        if (outcome.ok)
            gclue_manager_call_delete_client(GCLUE_MANAGER(source), clientPath.c_str(), nullptr,
                                             nullptr, nullptr);
        return;
    }
    if (!outcome.ok) {
        onMain([weak = link->manager, outcome] {
            if (auto m = weak.lock()) m->clientCreated({}, nullptr, outcome);
        });
        return;
    }
    // The same Link goes on to the second step with the path added; release gives it to that
    // callback, which frees it.
    link->path = clientPath;
    gclue_client_proxy_new(manager->state_->connection, G_DBUS_PROXY_FLAGS_NONE, kBusName,
                           clientPath.c_str(), nullptr, onClientProxy, link.release());
}

void GeoClueManager::onClientProxy(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Link> link(static_cast<Link*>(data));
    GError* error = nullptr;
    GClueClient* client = gclue_client_proxy_new_finish(result, &error);
    const Outcome outcome = outcomeOf(client != nullptr, error);
    // The task carries an owned proxy: either clientCreated takes it over, or it is released here
    // because the manager died in the meantime.
    onMain([weak = link->manager, path = link->path, client, outcome] {
        if (auto m = weak.lock()) {
            m->clientCreated(path, client, outcome);
        } else if (client) {
            g_object_unref(client);
        }
    });
}

// Ends the creation on both paths: an empty `client` means failure, and `path` then tells whether
// GeoClue had already made one.
void GeoClueManager::clientCreated(const std::string& path, GClueClient* client,
                                   const Outcome& outcome) {
    creating_ = false;
    // Taken out of the member first, so a continuation that queues new work does not disturb the
    // loop.
    auto continuations = std::exchange(afterCreate_, {});
    if (!client) {
        // GeoClue made the client but its proxy failed, so the client would otherwise stay behind
        // there.
        if (!path.empty())
            gclue_manager_call_delete_client(state_->manager, path.c_str(), nullptr, nullptr,
                                             nullptr);
        // Treated like a refused Start, so denial and loss of service are handled in one place.
        startAnswered(generation_, started_ ? Purpose::updates : Purpose::request, outcome);
        return;
    }
    client_ = client;
    clientPath_ = path;
    // GeoClue needs the desktop id before Start, as it decides on access by application.
    gclue_client_set_desktop_id(client_, state_->desktopId.c_str());
    // This Link lives as long as the signal connection and is deleted by the closure's notifier,
    // not by the callback.
    updatedHandler_ = g_signal_connect_data(
        client_, "location-updated", G_CALLBACK(onLocationUpdated), new Link(weak_from_this()),
        [](gpointer data, GClosure*) { delete static_cast<Link*>(data); }, GConnectFlags(0));
    // Run in the order they were asked for; each tests whether it is still wanted.
    for (auto& continuation : continuations) continuation();
}

void GeoClueManager::sendStart(unsigned generation, Purpose purpose) {
    // Stopping first makes pendingStops_ hold back positions that still belong to the earlier run.
    if (serviceActive_) sendStop();
    // GeoClue takes whole metres and 0 means no threshold, so fractions round up: 0.4 becomes 1
    // rather than 0. Negative, infinite and NaN filters turn into 0.
    const double filter =
        std::isfinite(distanceFilter_) && distanceFilter_ > 0 ? std::ceil(distanceFilter_) : 0;
    gclue_client_set_distance_threshold(client_, static_cast<guint>(filter));
    gclue_client_set_requested_accuracy_level(client_, GCLUE_ACCURACY_LEVEL_EXACT);
    // Noted before the call, since signals and the reply are matched against this run.
    runGeneration_ = generation;
    serviceActive_ = true;
    gclue_client_call_start(client_, nullptr, onStart,
                            new Link(weak_from_this(), generation, purpose));
}

void GeoClueManager::sendStop() {
    // Does nothing when no Start is outstanding, so each Stop sent answers one Start and
    // pendingStops_ stays in step with the replies.
    if (!serviceActive_ || !client_) return;
    serviceActive_ = false;
    ++pendingStops_;
    gclue_client_call_stop(client_, nullptr, onStop, new Link(weak_from_this()));
}

void GeoClueManager::onStart(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Link> link(static_cast<Link*>(data));
    GError* error = nullptr;
    const gboolean ok = gclue_client_call_start_finish(GCLUE_CLIENT(source), result, &error);
    onMain([weak = link->manager, generation = link->generation, purpose = link->purpose,
            outcome = outcomeOf(ok, error)] {
        if (auto m = weak.lock()) m->startAnswered(generation, purpose, outcome);
    });
}

void GeoClueManager::onStop(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Link> link(static_cast<Link*>(data));
    GError* error = nullptr;
    // The call must be finished even though its result is unused; outcomeOf also frees the error.
    outcomeOf(gclue_client_call_stop_finish(GCLUE_CLIENT(source), result, &error), error);
    // Counted here, in the order the bus delivered it, not on a later turn: what arrives
    // after this reply was sent after GeoClue saw the stop.
    if (auto m = link->manager.lock(); m && m->pendingStops_ > 0) --m->pendingStops_;
}

// Handles the reply to a Start, and a failed client creation too. An old reply still tells
// something about permission or the service, so it updates the shared state, but a denial is
// reported as a failure just to the run it belongs to.
void GeoClueManager::startAnswered(unsigned generation, Purpose purpose, const Outcome& outcome) {
    const bool current = purpose == Purpose::updates && started_ && generation == generation_;
    if (outcome.ok) {
        // Asked only to learn the answer: stop at once, unless a newer start has taken over.
        if (purpose == Purpose::request && !started_ && runGeneration_ == generation) sendStop();
        // A successful Start proves that access was granted, whatever it was sent for.
        state_->setStatus(state_->alwaysRequested ? kCLAuthorizationStatusAuthorizedAlways
                                                  : kCLAuthorizationStatusAuthorizedWhenInUse);
        return;
    }
    // A failed Start leaves nothing to stop. The run is compared so that a late failure does not
    // clear the flag of a newer Start.
    if (runGeneration_ == generation) serviceActive_ = false;
    if (outcome.denied) {
        // The status first: a delegate that sees the failure afterwards is not started again.
        state_->setStatus(kCLAuthorizationStatusDenied);
        if (current) reportFailure(kCLErrorDenied, outcome.reason);
        return;
    }
    // Any error other than denial is taken as loss of the service itself and affects all managers.
    state_->serviceFailed(outcome.reason);
}

void GeoClueManager::onLocationUpdated(GClueClient*, const gchar*, const gchar* newPath,
                                       gpointer data) {
    // Borrowed, not freed: the Link belongs to the signal connection and serves later signals too.
    auto manager = static_cast<Link*>(data)->manager.lock();
    // Checked as the signal arrives, in bus order, because on a later turn the stop might already
    // be answered and an old position would pass.
    if (!manager || manager->pendingStops_ > 0 || !newPath) return;
    onMain([weak = manager->weak_from_this(), generation = manager->runGeneration_,
            path = std::string(newPath)] {
        auto m = weak.lock();
        // Tested again on the main turn, since the delegate may have stopped or restarted in
        // between: a signal of run 3 is dropped once generation_ is 4.
        if (!m || !m->started_ || generation != m->generation_ || !m->state_->connection) return;
        gclue_location_proxy_new(m->state_->connection, G_DBUS_PROXY_FLAGS_NONE, kBusName,
                                 path.c_str(), nullptr, onLocationProxy,
                                 new Link(weak, generation));
    });
}

void GeoClueManager::onLocationProxy(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Link> link(static_cast<Link*>(data));
    GError* error = nullptr;
    GClueLocation* location = gclue_location_proxy_new_finish(result, &error);
    if (!location) {
        const Outcome outcome = outcomeOf(FALSE, error);
        QRLLog("GeoClue: the position could not be read: %@", outcome.reason);
        return;
    }
    // Fetching the position took another bus round trip, so the run is checked once more before
    // delivery.
    const Fix fix = fixOf(location);
    g_object_unref(location);
    onMain([weak = link->manager, generation = link->generation, fix] {
        auto m = weak.lock();
        if (!m || !m->started_ || generation != m->generation_) return;
        m->deliver(fix);
    });
}

void GeoClueManager::deliver(const Fix& fix) {
    const auto location = locationOf(fix);
    if (!location) return;
    // Swapped before the delegate is called, so last_ is up to date if the delegate acts on this
    // manager. The first delivery has no old position.
    const auto old = std::exchange(last_, *location);
    if (auto delegate = liveDelegate())
        delegate->locationManagerDidUpdateToLocation(*this, *location, old);
}

void GeoClueManager::reportStatus(AuthorizationStatus status) {
    if (auto delegate = liveDelegate())
        delegate->locationManagerDidChangeAuthorizationStatus(*this, status);
}

// Delivered a turn later and bound to the present run. Status reports queued earlier come first,
// so a delegate that stops on hearing of a denial no longer gets this failure.
void GeoClueManager::reportFailure(long code, const std::string& reason) {
    onMain([weak = weak_from_this(), generation = generation_, code, reason] {
        auto m = weak.lock();
        if (!m || !m->started_ || generation != m->generation_) return;
        if (auto delegate = m->liveDelegate())
            delegate->locationManagerDidFailWithError(*m, failure(code, reason));
    });
}

// Sends neither Stop nor delete, as the service that knew the client is gone. started_ is left
// alone so that serviceFailed can still tell running managers about the loss.
void GeoClueManager::loseClient() {
    if (client_) {
        g_signal_handler_disconnect(client_, updatedHandler_);
        g_object_unref(client_);
    }
    client_ = nullptr;
    clientPath_.clear();
    serviceActive_ = false;
    // A reply that still comes in for the lost client is harmless to the count: onStop does not go
    // below zero.
    pendingStops_ = 0;
}

}  // namespace

GeoClueLocationProvider::State::~State() {
    // The watch uses the connection, so it ends before the connection is released.
    if (watch) g_bus_unwatch_name(watch);
    if (manager) g_object_unref(manager);
    if (connection) g_object_unref(connection);
}

// Removes entries of destroyed managers while collecting the rest. The result holds strong
// pointers, so no manager disappears while a caller loops over it.
std::vector<std::shared_ptr<GeoClueManager>> GeoClueLocationProvider::State::liveManagers() {
    std::vector<std::shared_ptr<GeoClueManager>> live;
    std::erase_if(managers, [&](const std::weak_ptr<GeoClueManager>& weak) {
        auto manager = weak.lock();
        if (!manager) return true;
        live.push_back(std::move(manager));
        return false;
    });
    return live;
}

void GeoClueLocationProvider::State::reportStatus() {
    for (const auto& manager : liveManagers()) {
        // The status is captured now, so two quick changes reach the delegate as two reports in
        // order, not as the last one twice.
        onMain([weak = std::weak_ptr(manager), reported = status] {
            if (auto m = weak.lock()) m->reportStatus(reported);
        });
    }
}

void GeoClueLocationProvider::State::setStatus(AuthorizationStatus newStatus) {
    // An unchanged status is not reported, so repeated successful Starts stay silent.
    if (newStatus == status) return;
    status = newStatus;
    reportStatus();
}

void GeoClueLocationProvider::State::serviceFailed(const std::string& reason) {
    QRLLog("GeoClue: location services are unavailable: %@", reason);
    // Set before the reports go out, so a delegate that asks whether services are enabled gets the
    // new answer. The authorization status itself does not change.
    failed = true;
    reportStatus();
    for (const auto& manager : liveManagers()) {
        if (manager->isStarted()) manager->reportFailure(kCLErrorNetwork, reason);
    }
}

// Returns a provider in every case. Without a bus its state has no connection and no manager
// proxy, so enabled gives false and a start ends in serviceFailed. The calls here block, the two
// probes for at most two seconds each.
std::shared_ptr<GeoClueLocationProvider> GeoClueLocationProvider::make(
    const std::string& desktopId, const std::optional<std::string>& busAddress) {
    auto state = std::make_shared<State>();
    state->desktopId = desktopId;

    GError* error = nullptr;
    // A given address replaces the system bus. If looking up the address fails, `error` is set and
    // the block below is skipped, so the log gets its message.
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
        QRLLog("GeoClue: the system bus cannot be reached: %@",
               std::string(error && error->message ? error->message : "no address"));
        if (error) g_error_free(error);
        return std::shared_ptr<GeoClueLocationProvider>(new GeoClueLocationProvider(state));
    }
    // Our own connection: closing it on exit must not take a shared one along.
    g_dbus_connection_set_exit_on_close(state->connection, FALSE);

    // Probed once, without starting the service.
    if (GVariant* reply = g_dbus_connection_call_sync(
            state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kBusName),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr)) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        // A failed or timed-out probe leaves the flag false; the name watch corrects it once the
        // service shows up.
        state->owned = owned;
        g_variant_unref(reply);
    }
    if (GVariant* reply = g_dbus_connection_call_sync(
            state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr)) {
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        // "&s" lends a pointer into the reply, so the names are not freed and must not be used
        // after it is released.
        while (g_variant_iter_next(names, "&s", &name))
            if (std::string(name) == kBusName) state->activatable = true;
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }

    // Used for creating and deleting clients, so it needs neither properties nor signals. It is
    // null on failure, which withClient checks.
    state->manager =
        gclue_manager_proxy_new_sync(state->connection,
                                     GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                                     G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS),
                                     kBusName, kManagerPath, nullptr, nullptr);

    // The watch gets its own weak pointer on the heap, deleted by the last callback below. A
    // strong one would keep State alive, and its destructor, which ends the watch, would not run.
    auto* weak = new std::weak_ptr<State>(state);
    state->watch = g_bus_watch_name_on_connection(
        state->connection, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            onMain([weak = *static_cast<std::weak_ptr<State>*>(data)] {
                auto s = weak.lock();
                if (!s) return;
                // Also clears an earlier failure, so location services count as enabled again.
                s->owned = true;
                s->failed = false;
            });
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            onMain([weak = *static_cast<std::weak_ptr<State>*>(data)] {
                auto s = weak.lock();
                if (!s) return;
                const bool wasOwned = std::exchange(s->owned, false);
                if (!wasOwned) return;  // the watch's first report: it was never there
                // An activatable service may leave when idle; it is only gone for us when it
                // took clients of ours along.
                bool hadClients = false;
                // Clients are dropped before the failure is reported, so a delegate that starts
                // again gets a new client instead of the dead one.
                for (const auto& manager : s->liveManagers()) {
                    if (!manager->hasClient()) continue;
                    hadClients = true;
                    manager->loseClient();
                }
                if (hadClients) s->serviceFailed("The location service went away");
            });
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    return std::shared_ptr<GeoClueLocationProvider>(new GeoClueLocationProvider(state));
}

GeoClueLocationProvider::GeoClueLocationProvider(std::shared_ptr<State> state)
    : state_(std::move(state)) {}

GeoClueLocationProvider::~GeoClueLocationProvider() = default;

std::shared_ptr<LocationManager> GeoClueLocationProvider::makeManager() {
    // The manager shares the state and is listed there weakly, so dropping the returned pointer is
    // enough to destroy it.
    auto manager = std::make_shared<GeoClueManager>(state_);
    state_->managers.push_back(manager);
    // Every manager hears the status once, a turn after it was made.
    onMain([weak = std::weak_ptr(manager), state = std::weak_ptr(state_)] {
        auto m = weak.lock();
        auto s = state.lock();
        // Read when the task runs, so a change made since creation is included.
        if (m && s) m->reportStatus(s->status);
    });
    return manager;
}

bool GeoClueLocationProvider::locationServicesEnabled() const {
    return state_->enabled();
}

AuthorizationStatus GeoClueLocationProvider::authorizationStatus() const {
    // Begins as not determined with each provider and changes when a Start is answered or a client
    // refused.
    return state_->status;
}

}  // namespace Platform
