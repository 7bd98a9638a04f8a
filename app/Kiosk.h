#pragma once
// Kiosk mode's picture: the ST screen over the whole window (the launcher's menu and its input are
// in ui/KioskMenu.h and app/KioskStep.cpp).
#include "app/App.h"
