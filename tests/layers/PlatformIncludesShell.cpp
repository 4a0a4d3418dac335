// Must not compile: the platform layer is below the shell.
#include "QuorvelLib/Classes/QRLPlugin.h"
