/* Debug lines on standard output and standard error. */
#include <stdio.h>

#include "quon/nusk.h"

void debugLn(const char *s) { (void)puts(s); }
void debugErrLn(const char *s) { (void)fprintf(stderr, "%s\n", s); }
