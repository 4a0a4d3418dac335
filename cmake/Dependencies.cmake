# Every system library the platform layer is built on, found through pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gobject-2.0)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk4)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-6.0)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
pkg_check_modules(GEOCLUE REQUIRED IMPORTED_TARGET libgeoclue-2.0)
# Audio recording and the camera: GStreamer (its app and video helpers) with its base, good
# and ugly plugins.
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
find_package(nlohmann_json 3.11 REQUIRED)

set(QRL_SYSTEM_LIBS
  nlohmann_json::nlohmann_json
  PkgConfig::GLIB PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::JSC
  PkgConfig::URIPARSER PkgConfig::EXPAT PkgConfig::PCRE2 PkgConfig::CURL
  PkgConfig::PLIST PkgConfig::UUID PkgConfig::SQLITE PkgConfig::CAIRO
  PkgConfig::JPEG PkgConfig::PNG PkgConfig::EXIF PkgConfig::SNDFILE PkgConfig::AV
  PkgConfig::OPENSSL PkgConfig::SIMDJSON PkgConfig::GEOCLUE PkgConfig::GST)
