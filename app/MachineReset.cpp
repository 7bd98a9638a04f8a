// The cold reset every chip of the machine gets at start-up and on the Reset request, and the hard
// reset that also clears RAM, as after power-on.
#include "app/App.h"

void coldReset(App& a) { a.machine->coldReset(); }

void hardReset(App& a) { a.machine->hardReset(); }
