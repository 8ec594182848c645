"""librered as it is: library() gives the loaded library with the 23 exports typed as
include/rered/rered.h declares them (PROTOTYPES), for what the layer above does not cover."""
from ._library import PROTOTYPES, library, library_path

__all__ = ["PROTOTYPES", "library", "library_path"]
