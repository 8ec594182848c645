// librered.so is rered_core linked whole; the version script keeps only the 23 exports.
#include "api/rered.h"
