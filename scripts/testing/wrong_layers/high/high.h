#include "low/low.h"
#include "other/other.h"
#include "../low/low.h"
