/*
 * Hands the command to the base queue and returns its result unchanged.
 */
#include "App/MainCommandQueue.h"

bool MainCommandQueue::execute(const QRLInvokedUrlCommand& command) {
    return QRLCommandQueue::execute(command);
}
