#pragma once
// The file-system protocol is shared with plugins that offer or use file systems, so it lives
// with the shell; this name stays for the sources that still include it from here.
#include "QuorvelLib/Classes/QRLFileSystem.h"
