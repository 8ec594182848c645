// librered.so is every layer linked whole; the version script keeps only the 23 exports.
#include <rered/rered.h>
