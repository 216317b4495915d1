// Reaches into the folder beside it.
#include "right/right.h"
#include "high/high.h"
