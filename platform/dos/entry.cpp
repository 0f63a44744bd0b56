// Where start.S hands over to the viewer.
#include "app/flow.h"

extern "C" [[noreturn]] void dosMain() { programMain(); }
