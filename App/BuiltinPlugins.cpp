/*
 * Fills a plugin factory with the built-in classes, pairing each C++ type with the text name it is
 * looked up by. The overload without arguments passes the process-wide factory to the other one,
 * so both register the same list.
 */
#include "App/BuiltinPlugins.h"

#include "Plugins/camera/QRLCamera.h"
#include "Plugins/console/QRLLogger.h"
#include "Plugins/device/QRLDevice.h"
#include "Plugins/file-transfer/QRLFileTransfer.h"
#include "Plugins/geolocation/QRLLocation.h"
#include "Plugins/image-picker/VIRPicker.h"
#include "Plugins/in-app-browser/QRLInAppBrowser.h"
#include "Plugins/keyboard/PellarKeyboard.h"
#include "Plugins/media-capture/QRLCapture.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "Plugins/screen-orientation/VarnScreenOrientation.h"
#include "Plugins/sqlite-storage/SQLitePlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"

void registerBuiltinPlugins(QRLPluginFactory& factory) {
    // The text is not derived from the type, so a mistyped name still compiles but registers the
    // class under a name config.xml does not use. A new plugin needs its header included above and
    // a line here.
    factory.registerPluginClass<QRLFile>("QRLFile");
    factory.registerPluginClass<SQLitePlugin>("SQLitePlugin");
    factory.registerPluginClass<QRLDevice>("QRLDevice");
    factory.registerPluginClass<QRLLogger>("QRLLogger");
    factory.registerPluginClass<QRLFileTransfer>("QRLFileTransfer");
    factory.registerPluginClass<QRLLocation>("QRLLocation");
    factory.registerPluginClass<QRLCamera>("QRLCamera");
    factory.registerPluginClass<QRLInAppBrowser>("QRLInAppBrowser");
    factory.registerPluginClass<PellarKeyboard>("PellarKeyboard");
    factory.registerPluginClass<VarnScreenOrientation>("VarnScreenOrientation");
    factory.registerPluginClass<VIRPicker>("VIRPicker");
    factory.registerPluginClass<QRLCapture>("QRLCapture");
}

void registerBuiltinPlugins() {
    registerBuiltinPlugins(QRLPluginFactory::shared());
}
