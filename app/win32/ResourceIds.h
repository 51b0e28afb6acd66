#pragma once

// Shared by the resource script and the code that loads what it names.
#define VISTREL_ICON_ID 1
