/* Cookbook: finding an export, and telling a library that is not loaded
 * from a name that is not there.  This program links quon-prim alone. */
#include <dlfcn.h>

#include "common.h"
#include "quon/packages.h"

/* Looks a binding up; when it is absent, says why. */
static void find(const char *package, const char *library, const char *module, const char *binding) {
  printf("%s %s: ", module, binding);
  if (quon_value(package, module, binding) != 0) {
    printf("found\n");
    return;
  }
  void *loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD); /* loads nothing */
  if (loaded) {
    dlclose(loaded);
    printf("absent: %s is loaded and has no such export\n", library);
  } else {
    printf("absent: %s is not loaded (link it)\n", library);
  }
}

int main(void) {
  quon_init();
  find(QUON_PKG_QUON_PRIM, QUON_LIB_QUON_PRIM, "Quon.Types", ":");
  find(QUON_PKG_QUON_PRIM, QUON_LIB_QUON_PRIM, "Quon.Types", "cons");
  find(QUON_PKG_NULVA, QUON_LIB_NULVA, "Control.Nulva", "force");
  return 0;
}
