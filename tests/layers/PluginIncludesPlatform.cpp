// Must compile: the control case, a plugin source that includes what its layer may use.
#include "Platform/Foundation/Log.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
int qrlLayerControl() {
    return 0;
}
