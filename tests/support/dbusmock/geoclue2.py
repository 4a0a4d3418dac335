'''GeoClue 2 mock template for the location provider's tests

The manager hands out clients; a started client gets a Location object built from the current
position and a LocationUpdated signal, as the real service does.

Parameters (JSON, all optional):
  Latitude, Longitude, Accuracy, Altitude, Speed, Heading, Description: the position's fields
  TimestampSeconds, TimestampMicroseconds: the position's time (default: now)
  AccessDenied: true makes every Start fail with org.freedesktop.DBus.Error.AccessDenied, the
                answer GeoClue gives when its agent or configuration refuses the application
  FixOnStop: true makes Stop emit one more LocationUpdated just before it returns, a fix that
             is still on its way when the client has already asked to stop
  AvailableAccuracyLevel: the manager's property (default 8, exact)

Mock methods (org.freedesktop.DBus.Mock on the manager):
  Move(a{sv}): changes the position's fields given and sends a new Location to every active
               client, with the previous one as the old location
  SetAccessDenied(b)

Every Start is logged as "Start <client> DesktopId=<id> RequestedAccuracyLevel=<n>
DistanceThreshold=<n> TimeThreshold=<n>", so a test reads what the client had set when it
started.
'''

import time

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.GeoClue2'
MAIN_OBJ = '/org/freedesktop/GeoClue2/Manager'
MAIN_IFACE = 'org.freedesktop.GeoClue2.Manager'
CLIENT_IFACE = 'org.freedesktop.GeoClue2.Client'
LOCATION_IFACE = 'org.freedesktop.GeoClue2.Location'
SYSTEM_BUS = True

ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied'

POSITION_DEFAULTS = {
    'Latitude': 52.3676,
    'Longitude': 4.9041,
    'Accuracy': 25.0,
    'Altitude': -1.7976931348623157e308,  # GeoClue's "unknown"
    'Speed': -1.0,
    'Heading': -1.0,
    'Description': '',
}


def load(mock, parameters):
    now = time.time()
    mock.geoclue_position = {key: parameters.get(key, value)
                             for key, value in POSITION_DEFAULTS.items()}
    mock.geoclue_position['TimestampSeconds'] = parameters.get('TimestampSeconds', int(now))
    mock.geoclue_position['TimestampMicroseconds'] = parameters.get(
        'TimestampMicroseconds', int((now % 1) * 1e6))
    mock.geoclue_denied = bool(parameters.get('AccessDenied', False))
    mock.geoclue_fix_on_stop = bool(parameters.get('FixOnStop', False))
    mock.geoclue_clients = 0
    mock.geoclue_locations = 0

    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'InUse': dbus.Boolean(False),
        'AvailableAccuracyLevel': dbus.UInt32(parameters.get('AvailableAccuracyLevel', 8)),
    }, signature='sv'))

    mock.AddMethods(MAIN_IFACE, [
        ('GetClient', '', 'o', make_client),
        ('CreateClient', '', 'o', make_client),
        ('DeleteClient', 'o', '', delete_client),
        ('AddAgent', 's', '', ''),
    ])


def manager_of(client):
    return client.geoclue_manager


def make_client(manager):
    manager.geoclue_clients += 1
    path = f'/org/freedesktop/GeoClue2/Client/{manager.geoclue_clients}'
    manager.AddObject(path, CLIENT_IFACE, dbus.Dictionary({
        'Location': dbus.ObjectPath('/'),
        'DistanceThreshold': dbus.UInt32(0),
        'TimeThreshold': dbus.UInt32(0),
        'DesktopId': dbus.String(''),
        'RequestedAccuracyLevel': dbus.UInt32(0),
        'Active': dbus.Boolean(False),
    }, signature='sv'), [])
    client = manager_objects()[path]
    client.geoclue_manager = manager
    client.AddMethods(CLIENT_IFACE, [
        ('Start', '', '', start_client),
        ('Stop', '', '', stop_client),
    ])
    return dbus.ObjectPath(path)


def delete_client(manager, path):
    if path not in manager_objects():
        raise dbus.exceptions.DBusException(f'no client {path}',
                                            name='org.freedesktop.DBus.Error.InvalidArgs')
    manager.RemoveObject(path)


def start_client(client):
    manager = manager_of(client)
    props = client.props[CLIENT_IFACE]
    manager.log(f'Start {client.path} DesktopId={props["DesktopId"]} '
                f'RequestedAccuracyLevel={int(props["RequestedAccuracyLevel"])} '
                f'DistanceThreshold={int(props["DistanceThreshold"])} '
                f'TimeThreshold={int(props["TimeThreshold"])}')
    if manager.geoclue_denied:
        raise dbus.exceptions.DBusException('Geolocation disabled for this application',
                                            name=ACCESS_DENIED)
    set_client_property(client, 'Active', dbus.Boolean(True))
    send_location(manager, client)


def stop_client(client):
    if manager_of(client).geoclue_fix_on_stop and client.props[CLIENT_IFACE]['Active']:
        send_location(manager_of(client), client)
    set_client_property(client, 'Active', dbus.Boolean(False))


def set_client_property(client, name, value):
    client.props[CLIENT_IFACE][name] = value
    client.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',
                      [CLIENT_IFACE, dbus.Dictionary({name: value}, signature='sv'),
                       dbus.Array([], signature='s')])


def send_location(manager, client):
    manager.geoclue_locations += 1
    path = f'/org/freedesktop/GeoClue2/Location/{manager.geoclue_locations}'
    position = manager.geoclue_position
    manager.AddObject(path, LOCATION_IFACE, dbus.Dictionary({
        'Latitude': dbus.Double(position['Latitude']),
        'Longitude': dbus.Double(position['Longitude']),
        'Accuracy': dbus.Double(position['Accuracy']),
        'Altitude': dbus.Double(position['Altitude']),
        'Speed': dbus.Double(position['Speed']),
        'Heading': dbus.Double(position['Heading']),
        'Description': dbus.String(position['Description']),
        'Timestamp': dbus.Struct((dbus.UInt64(position['TimestampSeconds']),
                                  dbus.UInt64(position['TimestampMicroseconds'])),
                                 signature='tt'),
    }, signature='sv'), [])
    old = client.props[CLIENT_IFACE]['Location']
    set_client_property(client, 'Location', dbus.ObjectPath(path))
    client.EmitSignal(CLIENT_IFACE, 'LocationUpdated', 'oo', [old, dbus.ObjectPath(path)])


def manager_objects():
    # The mock's registry of objects by path, shared by every object of this service.
    import dbusmock.mockobject  # pylint: disable=import-outside-toplevel
    return dbusmock.mockobject.objects


@dbus.service.method(MOCK_IFACE, in_signature='a{sv}', out_signature='')
def Move(self, fields):
    for key, value in fields.items():
        if key not in self.geoclue_position and key not in ('TimestampSeconds',
                                                            'TimestampMicroseconds'):
            raise dbus.exceptions.DBusException(f'unknown field {key}',
                                                name='org.freedesktop.DBus.Error.InvalidArgs')
        self.geoclue_position[str(key)] = value
    if 'TimestampSeconds' not in fields:
        now = time.time()
        self.geoclue_position['TimestampSeconds'] = int(now)
        self.geoclue_position['TimestampMicroseconds'] = int((now % 1) * 1e6)
    for path, obj in list(manager_objects().items()):
        if CLIENT_IFACE in obj.props and obj.props[CLIENT_IFACE]['Active']:
            send_location(self, obj)


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetAccessDenied(self, denied):
    self.geoclue_denied = bool(denied)
