// Must not compile: a plugin sees the platform's plain C++ interfaces, never a system library.
#include <gtk/gtk.h>
