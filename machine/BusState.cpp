#include "machine/Bus.h"
#include "machine/StateArchive.h"

// Snapshots of the bus are not written yet: the block is empty.
void Bus::serialize(StateArchive&) {}
