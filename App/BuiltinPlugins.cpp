#include "App/BuiltinPlugins.h"

#include "Plugins/camera/QRLCamera.h"
#include "Plugins/console/QRLLogger.h"
#include "Plugins/device/QRLDevice.h"
#include "Plugins/file-transfer/QRLFileTransfer.h"
#include "Plugins/geolocation/QRLLocation.h"
#include "Plugins/in-app-browser/QRLInAppBrowser.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "Plugins/sqlite-storage/SQLitePlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"

void registerBuiltinPlugins(QRLPluginFactory& factory) {
    factory.registerPluginClass<QRLFile>("QRLFile");
    factory.registerPluginClass<SQLitePlugin>("SQLitePlugin");
    factory.registerPluginClass<QRLDevice>("QRLDevice");
    factory.registerPluginClass<QRLLogger>("QRLLogger");
    factory.registerPluginClass<QRLFileTransfer>("QRLFileTransfer");
    factory.registerPluginClass<QRLLocation>("QRLLocation");
    factory.registerPluginClass<QRLCamera>("QRLCamera");
    factory.registerPluginClass<QRLInAppBrowser>("QRLInAppBrowser");
}

void registerBuiltinPlugins() {
    registerBuiltinPlugins(QRLPluginFactory::shared());
}
