// Must not compile: the shell does not know its plugins.
#include "Plugins/device/QRLDevice.h"
