/*
 * Formats the header's three version numbers anew on each call.
 */
#include "QuorvelLib/Classes/QRLVersion.h"

#include "Platform/Foundation/QRLFormat.h"

std::string QRLVersionText() {
    return QRLFormat("%d.%d.%d", kQRLVersionMajor, kQRLVersionMinor, kQRLVersionPatch);
}
