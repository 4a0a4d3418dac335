#pragma once
// The file-system URL record is shared with every plugin that names files, so it lives with the
// shell; this name stays for the sources that still include it from here.
#include "QuorvelLib/Classes/QRLFilesystemURL.h"
