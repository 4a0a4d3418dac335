// Must not compile: a plugin reaches another plugin only through the command delegate and an
// interface the shell declares, never through the other plugin's headers.
#include "Plugins/quorvel-plugin-file/QRLFile.h"
