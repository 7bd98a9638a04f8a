#include "storage/Fdc.h"
#include "storage/GemdosHd.h"
#include "storage/UltraSatan.h"
