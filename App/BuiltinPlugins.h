#pragma once
// The application's composition root for plugins: every plugin class the program ships, registered
// by the class name config.xml uses for it. Registration is explicit (no static self-registration)
// so that the linker keeps each plugin and the shell never learns its plugins' names.
class QRLPluginFactory;

/// Registers every built-in plugin class in `factory` (the process's table by default). Calling it
/// again replaces the same factories, so it is safe to call more than once.
void registerBuiltinPlugins(QRLPluginFactory& factory);
void registerBuiltinPlugins();
