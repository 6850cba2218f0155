#include "builder/BuilderConfig.h"
