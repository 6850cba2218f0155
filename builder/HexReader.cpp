#include "builder/HexReader.h"
