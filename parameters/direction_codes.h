// Moved to encoder/: the picture decodes direction codes itself.
#pragma once

#include "encoder/direction_codes.h"
